#!/usr/bin/env python3
"""Helpers for tools/window-test.sh, for a window on an X display.

  window_helper.py close WINDOW_ID
      asks the window to close the way a window manager does when the user
      clicks its close button (a WM_DELETE_WINDOW message; Xvfb has no manager)
  window_helper.py close-while-typing ROUNDS BOARD_LOG COMMAND...
      runs COMMAND (a ggx that opens the preview window and plays to a
      virtual board logging to BOARD_LOG) ROUNDS times; each time, once the
      first frame has reached the board and its preview waits for a key in
      the window, types two keys into the window and at
      once asks it to close, as fast as a user never could; then checks that
      the command ended by itself with exit status 0, said nothing on
      standard error and went on in the terminal (its standard output ends
      with a preview). Prints one line per round that went wrong and a
      summary; exit status 1 when any did
  window_helper.py screen SHOT.png
      reads the preview window's picture back as text: 75 rows of 100
      characters, each 8 x 8-pixel cell matched against ggx's own font (in
      src/platform/posix/font8x8.cpp); trailing blanks dropped, a cell that
      matches no character shown as "\u00bf"
"""
import ctypes
import pathlib
import re
import subprocess
import sys
import time

COLUMNS, ROWS, CELL = 100, 75, 8
FONT_SOURCE = pathlib.Path(__file__).resolve().parent.parent / "src/platform/posix/font8x8.cpp"


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("window_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


def xlib():
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                               ctypes.POINTER(ctypes.c_char_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(WindowAttributes)]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    # Errors (a window gone between two requests) are reported, not fatal.
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    x11.ignore_errors = handler_type(lambda display, event: 0)
    x11.XSetErrorHandler(x11.ignore_errors)
    return x11


def open_display(x11):
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("window_helper: cannot open the display")
    return display


def send_close(x11, display, window_id):
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window_id
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    return x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))


def close(window_id):
    x11 = xlib()
    display = open_display(x11)
    sent = send_close(x11, display, window_id)
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    if not sent:
        sys.exit("window_helper: the close message could not be sent")


def find_window(x11, display, name):
    """The shown top-level window called `name`, the topmost if there are
    several, or None."""
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root),
                          ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count)):
        return None
    found = None
    for i in range(count.value):
        title = ctypes.c_char_p()
        attributes = WindowAttributes()
        if (x11.XFetchName(display, children[i], ctypes.byref(title)) and title.value == name and
                x11.XGetWindowAttributes(display, children[i], ctypes.byref(attributes)) and
                attributes.map_state == 2):  # IsViewable
            found = children[i]
        if title:
            x11.XFree(title)
    if children:
        x11.XFree(children)
    return found


def close_while_typing(rounds, board_log, command):
    x11 = xlib()
    xtest = ctypes.cdll.LoadLibrary("libXtst.so.6")
    xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                        ctypes.c_ulong]
    display = open_display(x11)
    keys = [x11.XKeysymToKeycode(display, x11.XStringToKeysym(k)) for k in (b"space", b"x")]
    rule = b"-" * 96
    failed = 0
    board_log = pathlib.Path(board_log)

    def frames_sent():
        return board_log.read_bytes().count(b"FrameLoad") if board_log.exists() else 0

    for round_number in range(1, rounds + 1):
        sent_before = frames_sent()
        with open("ggx.out", "wb") as out, open("ggx.err", "wb") as err:
            process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        window = None
        deadline = time.monotonic() + 20
        while process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
            # The window opened before the frame was sent, so it is up by then.
            if frames_sent() > sent_before:
                window = find_window(x11, display, b"GGX preview")
                if window is not None:
                    break
        if window is not None:
            x11.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, CurrentTime
            for key in keys:
                xtest.XTestFakeKeyEvent(display, key, 1, 0)
                xtest.XTestFakeKeyEvent(display, key, 0, 0)
            send_close(x11, display, window)
            x11.XSync(display, 0)
        try:
            status = process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            status = f"hung, window {window} still shown: {find_window(x11, display, b'GGX preview')}"
            process.kill()
            process.wait()
        output = pathlib.Path("ggx.out").read_bytes()
        errors = pathlib.Path("ggx.err").read_bytes()
        handed_back = output.rstrip().endswith(rule)
        if window is None or status != 0 or errors or not handed_back:
            failed += 1
            print(f"round {round_number}: window {'seen' if window else 'not seen'}, "
                  f"status {status}, handed back {handed_back}, "
                  f"stderr {errors[:200]!r}")
    x11.XCloseDisplay(display)
    print(f"{rounds - failed} of {rounds} closes while typing went well")
    return 1 if failed else 0


def font():
    """Glyph bits (64 booleans) -> character, from the font's picture in the source."""
    art = re.findall(r'^\s*"([.# ]{71})",\s*$', FONT_SOURCE.read_text(), re.M)
    if len(art) != 96:
        sys.exit(f"window_helper: expected 96 art lines in {FONT_SOURCE}, found {len(art)}")
    glyphs = {}
    for band in range(12):
        for k in range(8):
            code = 0x20 + band * 8 + k
            if code == 0x7F:
                continue
            bits = tuple(art[band * 8 + row][k * 9 + col] == "#"
                         for row in range(8) for col in range(8))
            glyphs[bits] = chr(code)
    return glyphs


def screen(shot):
    pgm = subprocess.run(["convert", shot, "-colorspace", "Gray", "-depth", "8", "pgm:-"],
                         check=True, capture_output=True).stdout
    header = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", pgm)
    width, height = int(header.group(1)), int(header.group(2))
    if (width, height) != (COLUMNS * CELL, ROWS * CELL):
        sys.exit(f"window_helper: the picture is {width}x{height}, not 800x600")
    pixels = pgm[header.end():]
    glyphs = font()
    for row in range(ROWS):
        line = ""
        for column in range(COLUMNS):
            bits = tuple(pixels[(row * CELL + y) * width + column * CELL + x] >= 128
                         for y in range(CELL) for x in range(CELL))
            line += glyphs.get(bits, "\u00bf")
        print(line.rstrip())


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "close":
        close(int(sys.argv[2], 0))
    elif len(sys.argv) > 4 and sys.argv[1] == "close-while-typing":
        sys.exit(close_while_typing(int(sys.argv[2]), sys.argv[3], sys.argv[4:]))
    elif len(sys.argv) == 3 and sys.argv[1] == "screen":
        screen(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
