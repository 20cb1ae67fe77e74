#!/usr/bin/env python3
"""End-to-end tests of ggx.exe under Wine.

Each test runs the real program in a fresh folder holding a pixbox.dat, with a
Wine COM port mapped to a pseudo-terminal (a symlink in the prefix's dosdevices
folder), keys on standard input (a pipe) and standard output captured. The
console text and the bytes that reach the pseudo-terminal are compared exactly.

Usage: e2e.py BUILD_DIR   (WINEPREFIX names a prepared Wine prefix)
Prints one line per test and closes with "e2e: N passed, N failed".
"""

import base64
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

CLS = bytes([0x7E, 0x9E, 0x0D, 0x0A, 0x7E, 0xA6, 0x0D, 0x0A, 0x7E, 0xC6, 0x0D, 0x0A])
BLK = bytes([0x7E, 0x98, 0x0D, 0x0A])


def settings_text(port, panels="4", f="50", h="50", v="100", r="0"):
    return "\r\n".join([port, panels, f, h, v, r]) + "\r\n"


def start_up_lines(port, f="50", h="50", v="100", r="0", panels="4"):
    return (f"PIXBOX.DAT FOUND\r\nAttempting to open COM port{port}\r\n"
            f"COM port OK ({port})\r\nF_delay= {f} H_delay= {h}\r\n"
            f"V_delay= {v} R_delay= {r}\r\nNumber of Panels= {panels}\r\n")


class Board:
    """A pseudo-terminal that Wine shows as COM<n>; the test reads what the program sends.

    The slave side is left in its cooked start-up modes (LF becomes CR LF on
    output), so the bytes only arrive unchanged if the program's line settings
    took effect."""

    def __init__(self, prefix, number):
        self.master, self.slave = os.openpty()
        self.link = os.path.join(prefix, "dosdevices", f"com{number}")
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(os.ttyname(self.slave), self.link)

    def read(self, count, timeout=10.0):
        """The bytes that arrive until `count` have come (or time runs out), and
        whatever follows within a short quiet spell, so extra bytes show too."""
        data = b""
        deadline = time.monotonic() + timeout
        while True:
            wait = deadline - time.monotonic() if len(data) < count else 0.3
            if wait <= 0 or not select.select([self.master], [], [], wait)[0]:
                return data
            try:
                data += os.read(self.master, 65536)
            except OSError:
                return data

    def close(self):
        os.unlink(self.link)
        os.close(self.master)
        os.close(self.slave)


class Run:
    def __init__(self, process, output, errors):
        self.status = process.returncode
        self.output = output.decode("latin-1")
        self.errors = errors.decode("latin-1", "replace")


class Harness:
    def __init__(self, build_dir):
        self.program = os.path.abspath(os.path.join(build_dir, "ggx.exe"))
        self.prefix = os.environ["WINEPREFIX"]
        self.folder = None

    def fresh_folder(self):
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = tempfile.mkdtemp(prefix="ggx-win-e2e-")

    def write(self, name, text):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(text.encode("latin-1") if isinstance(text, str) else text)

    def start(self, args, stdin=subprocess.DEVNULL):
        return subprocess.Popen(["wine", self.program, *args], cwd=self.folder, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def ggx(self, args, keys=b"", timeout=60):
        """Runs ggx.exe to its end; `keys` come on standard input, which then ends."""
        process = self.start(args, subprocess.PIPE)
        try:
            output, errors = process.communicate(keys, timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            output, errors = process.communicate()
            raise AssertionError(f"ggx.exe {args} did not end; printed {output[:300]!r}")
        return Run(process, output, errors)


def expect_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}:\n  expected {expected!r}\n  actual   {actual!r}")


# The PanelLink encoding of a whole frame, written out here from the protocol
# (not from the program's own encoder), so both sides are checked against it.

def panel_bitmaps(pixels):
    panels = {p: bytearray(96) for p in (1, 2, 3, 4)}
    for y, x in pixels:
        panel = 1 + (1 if x >= 48 else 0) + (2 if y >= 16 else 0)
        index = (y % 16) * 48 + (x % 48)
        panels[panel][index // 8] |= 1 << (index % 8)
    return panels


def frame_load(panel, bitmap):
    message = bytearray([0x7E, 0x80 | (0x04 << panel) | 5])
    for value in reversed(bitmap):
        message += bytes([0x7F, value - 0x4E]) if 0x7D <= value <= 0x7F else bytes([value])
    return bytes(message)


def whole_frame(pixels):
    panels = panel_bitmaps(pixels)
    return b"".join(frame_load(p, panels[p]) for p in (3, 1, 4, 2))


def frame_line(pixels):
    records = b"".join(bytes([y, 0, x, 0]) for y, x in pixels)
    return f'    <Frame length="50">{base64.b64encode(records).decode()}</Frame>\r\n'


# The tests. Each gets the harness with a fresh folder and a board on COM5.

def test_start_up_lines_and_cls(h, board):
    h.write("pixbox.dat", settings_text("COM5:"))
    run = h.ggx(["#CLS"])
    expect_equal(run.output, start_up_lines("COM5:") + "COMMAND:#CLS\r\n", "console")
    expect_equal(run.status, 0, "exit status")
    expect_equal(board.read(len(CLS)), CLS, "wire")


def test_cls_from_a_script_with_a_lower_case_port_name(h, board):
    h.write("pixbox.dat", settings_text("com5:"))
    h.write("show.txt", "#cls\r\n")
    run = h.ggx(["show.txt"])
    expect_equal(run.output, start_up_lines("com5:") +
                 "\r\nSwitching to script file : show.txt\r\n"
                 "Script File Opened OKCOMMAND:#CLS\r\n", "console")
    expect_equal(run.status, 0, "exit status")
    expect_equal(board.read(len(CLS)), CLS, "wire")


def test_whole_frames_reach_the_port_one_frame_after_another(h, board):
    # Bytes 0x7D to 0x7F in the bitmaps (columns 0, 2 to 6 of a row: 0x7D;
    # 1 to 6: 0x7E) must go out escaped; LF-valued bytes (0x0A) unchanged.
    frames = [
        [(0, 0), (31, 95), (16, 0)],
        [],
        [(5, 60), (20, 10), (15, 47), (1, 9), (1, 11)],
        [(2, x) for x in (0, 2, 3, 4, 5, 6)] + [(17, x) for x in range(49, 55)],
    ]
    sequence = "<?xml version=\"1.0\"?>\r\n<Sequence>\r\n  <Frames>\r\n"
    sequence += "".join(frame_line(pixels) for pixels in frames)
    sequence += "  </Frames>\r\n</Sequence>\r\n"
    h.write("show.seq", sequence)
    h.write("pixbox.dat", settings_text("COM5:", f="0"))
    run = h.ggx(["show.seq", "#frm"])
    expect_equal(run.output, start_up_lines("COM5:", f="0") +
                 "COMMAND:#FRM\r\nINTERPRETING VIXEN FILE : show.seq\r\n"
                 "GLOWGRID File Opened OK\r\nFound Frame Data\r\n", "console")
    expect_equal(run.status, 0, "exit status")
    expected = b"".join(whole_frame(pixels) for pixels in frames)
    expect_equal(board.read(len(expected)).hex(), expected.hex(), "wire")


def test_com_ports_from_ten_up_open_through_the_device_namespace(h, board):
    board12 = Board(h.prefix, 12)
    try:
        h.write("pixbox.dat", settings_text("COM12:"))
        run = h.ggx(["#BLK"])
        expect_equal(run.output, start_up_lines("COM12:") + "COMMAND:#BLK\r\n", "console")
        expect_equal(board12.read(len(BLK)), BLK, "wire")
        expect_equal(board.read(0, timeout=0), b"", "wire of COM5")
    finally:
        board12.close()


def test_a_port_that_cannot_be_opened_is_retried_without_end(h, board):
    h.write("pixbox.dat", settings_text("COM7:"))
    process = h.start(["#CLS"])
    output = b""
    deadline = time.monotonic() + 30
    while output.count(b"#") < 20 and time.monotonic() < deadline:
        if select.select([process.stdout], [], [], 1)[0]:
            output += os.read(process.stdout.fileno(), 65536)
    process.send_signal(signal.SIGTERM)
    process.communicate(timeout=30)
    start = "PIXBOX.DAT FOUND\r\nAttempting to open COM portCOM7:\r\n" + "#" * 8
    expect_equal(output[:len(start)].decode("latin-1"), start, "console")
    expect_equal(output.count(b"#") >= 20, True, "more and more '#' marks")
    expect_equal(board.read(0, timeout=0), b"", "wire")


def test_no_arguments_shows_the_help_screen_until_a_key_arrives(h, board):
    h.write("pixbox.dat", settings_text("COM5:"))
    run = h.ggx([], keys=b" ")
    expect_equal(run.output.startswith(start_up_lines("COM5:") + "\r\n\r\n" + "*" * 62 + "\r\n"),
                 True, f"start of the help screen in {run.output[:400]!r}")
    expect_equal(run.output.endswith(
        "\r\n (PIXBOX.DAT stores comport in use- delete it to choose comport)\r\n"
        "\r\n Press any key to continue\r\n"), True, "end of the help screen")
    expect_equal(run.status, 0, "exit status")


def test_delay_repeat_and_time_report(h, board):
    h.write("pixbox.dat", settings_text("COM5:"))
    run = h.ggx(["#BLK", "#DLY30", "#RPT1", "#TIME"], keys=b"x")
    head = (start_up_lines("COM5:") + "COMMAND:#BLK\r\nCOMMAND:#DLY30\r\nCOMMAND:#RPT1\r\n"
            "COMMAND:#BLK\r\nCOMMAND:#DLY30\r\nCOMMAND:#RPT1\r\nCOMMAND:#TIME\r\n"
            "Time elapsed =     0.")
    expect_equal(run.output[:len(head)], head, "console")
    tail = " seconds\r\nPRESS ANY KEY TO CONTINUE\r\n"
    expect_equal(run.output[len(head) + 3:], tail, "console after the time")
    expect_equal(run.status, 0, "exit status")
    expect_equal(board.read(2 * len(BLK)), BLK + BLK, "wire")


def test_a_fatal_message_with_no_key_left_ends_with_status_one(h, board):
    h.write("pixbox.dat", settings_text("COM5:"))
    run = h.ggx(["missing.seq", "#FRM"])
    expect_equal(run.output, start_up_lines("COM5:") +
                 "COMMAND:#FRM\r\nINTERPRETING VIXEN FILE : missing.seq\r\n"
                 "FAILED to open GLOWGRID FILE !!!\r\n"
                 "(Check the syntax of your command line)\r\n", "console")
    expect_equal(run.status, 1, "exit status")


def test_dis_opens_the_preview_window_and_the_text_goes_there(h, board):
    # The prefix uses Wine's null display driver: the window is made, drawn
    # off screen, and from "#DIS" on the console text goes to it, not to
    # standard output.
    h.write("pixbox.dat", settings_text("COM5:"))
    run = h.ggx(["#DIS", "#CLS"])
    expect_equal(run.output, start_up_lines("COM5:") + "COMMAND:#DIS\r\n", "console")
    expect_equal(run.status, 0, "exit status")
    expect_equal(board.read(len(CLS)), CLS, "wire")


def test_ctrl_c_in_the_preview_window_stops_ggx(h, board):
    # Ctrl-C typed into the window is no key press that ends the pause: it
    # stops ggx, as it does in the console.
    h.write("pixbox.dat", settings_text("COM5:"))
    process = h.start(["#DIS", "#DLY60000"])
    poster = subprocess.run(["wine", os.path.join(os.path.dirname(h.program), "ggx_post_ctrl_c.exe")],
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    expect_equal(poster.returncode, 0, "Ctrl-C posted to the window")
    try:
        output, _ = process.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError("ggx.exe went on after Ctrl-C in its window")
    expect_equal(output.decode("latin-1"), start_up_lines("COM5:") + "COMMAND:#DIS\r\n", "console")
    if process.returncode == 0:
        raise AssertionError("ggx.exe ended with exit status 0 after Ctrl-C")


TESTS = [value for name, value in sorted(globals().items()) if name.startswith("test_")]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    harness = Harness(sys.argv[1])
    passed = failed = 0
    for test in TESTS:
        harness.fresh_folder()
        board = Board(harness.prefix, 5)
        try:
            test(harness, board)
            passed += 1
            print(f"PASS {test.__name__}", flush=True)
        except Exception:  # a failed check or a broken run: report and go on
            failed += 1
            print(f"FAIL {test.__name__}\n{traceback.format_exc()}", flush=True)
        finally:
            board.close()
    if harness.folder:
        shutil.rmtree(harness.folder, ignore_errors=True)
    print(f"e2e: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
