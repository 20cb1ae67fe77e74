#!/usr/bin/env python3
"""Helpers for tools/window-test.sh, for a window on an X display.

  window_helper.py close WINDOW_ID
      asks the window to close the way a window manager does when the user
      clicks its close button (a WM_DELETE_WINDOW message; Xvfb has no manager)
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

COLUMNS, ROWS, CELL = 100, 75, 8
FONT_SOURCE = pathlib.Path(__file__).resolve().parent.parent / "src/platform/posix/font8x8.cpp"


def close(window_id):
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("window_helper: cannot open the display")
    event = XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window_id
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    sent = x11.XSendEvent(display, window_id, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    if not sent:
        sys.exit("window_helper: the close message could not be sent")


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
    elif len(sys.argv) == 3 and sys.argv[1] == "screen":
        screen(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
