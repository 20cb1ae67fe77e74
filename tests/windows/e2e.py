#!/usr/bin/env python3
"""End-to-end tests of ggx.exe (and ggx-live.exe) under Wine.

Each test runs the real program in a fresh folder holding a pixbox.dat, with a
Wine COM port mapped to a pseudo-terminal (a symlink in the prefix's dosdevices
folder), keys on standard input (a pipe, or a pseudo-terminal that Wine makes
the program's console) and standard output captured. The console text and the
bytes that reach the pseudo-terminal are compared exactly.

Usage: e2e.py BUILD_DIR [WORD...]   (WINEPREFIX names a prepared Wine prefix)
With words, only the tests whose names hold one of them run.
Prints one line per test and closes with "e2e: N passed, N failed".
"""

import base64
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import traceback
import zlib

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
        self.started = []

    def fresh_folder(self):
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = tempfile.mkdtemp(prefix="ggx-win-e2e-")

    def write(self, name, text):
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(text.encode("latin-1") if isinstance(text, str) else text)

    def start(self, args, stdin=subprocess.DEVNULL):
        process = subprocess.Popen(["wine", self.program, *args], cwd=self.folder, stdin=stdin,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.started.append(process)
        return process

    def end_runs(self):
        """Ends the runs a failed test left going, so that none outlives it."""
        for process in self.started:
            if process.poll() is not None:
                continue
            process.kill()
            try:
                process.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                pass  # its pipes are held by a process of its own; it has ended anyway
        self.started = []

    def ggx(self, args, keys=b"", timeout=180):
        """Runs ggx.exe to its end; `keys` come on standard input, which then ends.
        The timeout is a ceiling for a run that hangs: Wine on a loaded machine
        has stalled a short run for over a minute."""
        process = self.start(args, subprocess.PIPE)
        try:
            output, errors = process.communicate(keys, timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            output, errors = process.communicate()
            raise AssertionError(f"ggx.exe {args} did not end; printed {output[:300]!r}")
        return Run(process, output, errors)


class Session:
    """A ggx.exe run that the test types keys into as it goes: through a pipe,
    or through a pseudo-terminal that Wine turns into the program's console."""

    def __init__(self, harness, args, terminal=False):
        self.terminal = None
        if terminal:
            self.terminal, slave = os.openpty()
            self.process = harness.start(args, slave)
            os.close(slave)
        else:
            self.process = harness.start(args, subprocess.PIPE)
        self.output = b""

    def type(self, keys):
        if self.terminal is not None:
            os.write(self.terminal, keys)
        else:
            self.process.stdin.write(keys)
            self.process.stdin.flush()

    def wait_for(self, text, count=1, timeout=30.0):
        """Reads the console text until `text` has come `count` times."""
        wanted = text.encode("latin-1")
        deadline = time.monotonic() + timeout
        while self.output.count(wanted) < count:
            wait = deadline - time.monotonic()
            if wait <= 0 or not select.select([self.process.stdout], [], [], wait)[0]:
                raise AssertionError(f"{text!r} did not come {count} times; printed "
                                     f"{self.output[-300:]!r}")
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError(f"ggx.exe ended before {text!r}; printed "
                                     f"{self.output[-300:]!r}")
            self.output += chunk

    def finish(self, timeout=180):
        """Ends piped input and waits for the end of the run."""
        try:
            rest, errors = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"ggx.exe did not end; printed {self.output[-300:]!r}")
        finally:
            if self.terminal is not None:
                os.close(self.terminal)
        return Run(self.process, self.output + rest, errors)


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


def preview(pixels):
    """The text picture of a frame, as the preview draws it before its key wait."""
    rows = [[" "] * 96 for _ in range(32)]
    for y, x in pixels:
        rows[y][x] = "*0X#"[(1 if x >= 48 else 0) + (2 if y >= 16 else 0)]
    rule = "-" * 96 + "\r\n"
    return "\r\n" + rule + "".join("".join(row) + " |\r\n" for row in rows) + rule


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
    _, errors = process.communicate(timeout=30)
    start = "PIXBOX.DAT FOUND\r\nAttempting to open COM portCOM7:\r\n" + "#" * 8
    expect_equal(output[:len(start)].decode("latin-1"), start, "console")
    reason = "ggx: cannot open COM7: no such device"
    expect_equal(errors.decode("latin-1").count(reason), 1, "the reason, once, on standard error")
    expect_equal(output.count(b"#") >= 20, True, "more and more '#' marks")
    expect_equal(board.read(0, timeout=0), b"", "wire")


def test_the_port_is_given_back_at_the_speed_it_had(h, board):
    found = termios.tcgetattr(board.slave)
    found[4] = found[5] = termios.B9600
    termios.tcsetattr(board.slave, termios.TCSANOW, found)
    h.write("pixbox.dat", settings_text("COM5:"))
    run = h.ggx(["#CLS"])
    expect_equal(run.output, start_up_lines("COM5:") + "COMMAND:#CLS\r\n", "console")
    expect_equal(len(board.read(12)), 12, "bytes on the wire")
    after = termios.tcgetattr(board.slave)
    expect_equal((after[4], after[5]), (termios.B9600, termios.B9600), "speed after the run")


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


def dly_minus_one_waits_for_a_key_that_a_loop_then_takes(h, board, terminal):
    h.write("pixbox.dat", settings_text("COM5:"))
    run = Session(h, ["#CLS", "#DLY-1", "#LOOP", "#BLK"], terminal)
    run.wait_for("COMMAND:#DLY-1\r\n")
    expect_equal(board.read(len(CLS)), CLS, "wire before the key")
    expect_equal(board.read(1, timeout=1.5), b"", "wire while the wait lasts")
    run.type(b"k")
    expect_equal(board.read(len(BLK)), BLK, "wire after the key")
    run = run.finish()
    # The key that ended the wait stays for "#LOOP", which takes it and does not repeat.
    expect_equal(run.output, start_up_lines("COM5:") + "COMMAND:#CLS\r\nCOMMAND:#DLY-1\r\n"
                 "COMMAND:#LOOP\r\nCOMMAND:#BLK\r\n", "console")
    expect_equal(run.status, 0, "exit status")


def test_dly_minus_one_waits_for_a_piped_key_that_a_loop_then_takes(h, board):
    dly_minus_one_waits_for_a_key_that_a_loop_then_takes(h, board, terminal=False)


def test_dly_minus_one_waits_for_a_key_typed_on_the_console_that_a_loop_then_takes(h, board):
    dly_minus_one_waits_for_a_key_that_a_loop_then_takes(h, board, terminal=True)


def test_a_piped_key_cuts_a_long_delay_short_and_stops_the_loop_after_it(h, board):
    h.write("pixbox.dat", settings_text("COM5:"))
    run = Session(h, ["#BLK", "#DLY60000", "#LOOP", "#CLS"])
    run.wait_for("COMMAND:#DLY60000\r\n")
    expect_equal(board.read(len(BLK)), BLK, "wire before the key")
    time.sleep(0.5)
    run.type(b" ")
    typed = time.monotonic()
    expect_equal(board.read(len(CLS), timeout=20), CLS, "wire after the key")
    expect_equal(time.monotonic() - typed < 20, True, "the delay ended at the key")
    run = run.finish()
    expect_equal(run.output, start_up_lines("COM5:") + "COMMAND:#BLK\r\nCOMMAND:#DLY60000\r\n"
                 "COMMAND:#LOOP\r\nCOMMAND:#CLS\r\n", "console")
    expect_equal(run.status, 0, "exit status")


def test_a_loop_repeats_until_a_piped_key_arrives(h, board):
    # Waits under 100 ms look for no key, so the key is found by "#LOOP" itself.
    h.write("pixbox.dat", settings_text("COM5:"))
    run = Session(h, ["#DLY50", "#LOOP", "#BLK"])
    run.wait_for("COMMAND:#LOOP\r\n", count=3)
    expect_equal(board.read(1, timeout=0.5), b"", "wire while looping")
    run.type(b"q")
    expect_equal(board.read(len(BLK)), BLK, "wire after the key")
    run = run.finish()
    rounds = run.output.count("COMMAND:#LOOP\r\n")
    expect_equal(run.output, start_up_lines("COM5:") +
                 "COMMAND:#DLY50\r\nCOMMAND:#LOOP\r\n" * rounds + "COMMAND:#BLK\r\n", "console")
    expect_equal(run.status, 0, "exit status")


def test_a_piped_key_that_ends_a_wait_stays_for_the_loop_after_it(h, board):
    # The input has ended by the time the wait looks: the key is already in
    # the buffer, and "#LOOP" must still find it there and not repeat.
    h.write("pixbox.dat", settings_text("COM5:"))
    for wait, said in [("#TIME", None), ("#DLY5000", "")]:
        run = h.ggx(["#CLS", wait, "#LOOP"], keys=b"k", timeout=30)
        expect_equal(run.status, 0, f"exit status after {wait}")
        head = start_up_lines("COM5:") + f"COMMAND:#CLS\r\nCOMMAND:{wait}\r\n"
        if said is None:
            head += "Time elapsed =     0."
            said = (run.output[len(head):len(head) + 3] +
                    " seconds\r\nPRESS ANY KEY TO CONTINUE\r\n")
        expect_equal(run.output, head + said + "COMMAND:#LOOP\r\n", f"console after {wait}")
        expect_equal(board.read(len(CLS)), CLS, f"wire after {wait}")
        expect_equal(board.read(1, timeout=0.5), b"", f"nothing more after {wait}")


def test_a_key_typed_on_the_console_that_ends_the_time_wait_stays_for_the_loop(h, board):
    h.write("pixbox.dat", settings_text("COM5:"))
    run = Session(h, ["#CLS", "#TIME", "#LOOP"], terminal=True)
    run.wait_for("PRESS ANY KEY TO CONTINUE\r\n")
    run.type(b"k")
    run.wait_for("COMMAND:#LOOP\r\n")
    run = run.finish()
    tail = " seconds\r\nPRESS ANY KEY TO CONTINUE\r\nCOMMAND:#LOOP\r\n"
    expect_equal(run.output.endswith(tail), True, f"one #LOOP at the end of {run.output[-200:]!r}")
    expect_equal(run.status, 0, "exit status")
    expect_equal(board.read(len(CLS)), CLS, "wire")
    expect_equal(board.read(1, timeout=0.5), b"", "nothing more on the wire")


def test_the_preview_steps_one_frame_a_piped_key(h, board):
    # Without a window the preview is drawn on the console and keys come from
    # standard input. A frame is sent, then drawn, then waits for its key; the
    # closing tag of the frame section draws the last picture once more.
    frames = [[(0, 0), (16, 95)], [(0, 48), (31, 0)]]
    sequence = "<Sequence>\r\n  <Frames>\r\n"
    sequence += "".join(frame_line(pixels) for pixels in frames)
    sequence += "  </Frames>\r\n</Sequence>\r\n"
    h.write("show.seq", sequence)
    h.write("pixbox.dat", settings_text("COM5:", f="0"))
    run = Session(h, ["show.seq", "#DIS", "#FRM"])
    rule = "-" * 96 + "\r\n"
    run.wait_for(rule, count=2)
    first = whole_frame(frames[0])
    expect_equal(board.read(len(first)).hex(), first.hex(), "wire at the first picture")
    expect_equal(board.read(1, timeout=1.5), b"", "wire while the first picture waits")
    run.type(b"k")
    run.wait_for(rule, count=4)
    second = whole_frame(frames[1])
    expect_equal(board.read(len(second)).hex(), second.hex(), "wire after the first key")
    run.type(b"k")
    run.wait_for(rule, count=6)
    expect_equal(board.read(1, timeout=1.0), b"", "wire at the closing tag")
    run.type(b"k")
    run = run.finish()
    expect_equal(run.output, start_up_lines("COM5:", f="0") +
                 "COMMAND:#DIS\r\nCOMMAND:#FRM\r\nINTERPRETING VIXEN FILE : show.seq\r\n"
                 "GLOWGRID File Opened OK\r\nFound Frame Data\r\n" + preview(frames[0]) +
                 preview(frames[1]) * 2, "console")
    expect_equal(run.status, 0, "exit status")


def test_the_export_replaces_only_a_file_that_is_not_being_played(h, board):
    h.write("pixbox.dat", settings_text("COM5:"))
    sequence = "<Frames>\r\n" + frame_line([(0, 0)]) + frame_line([(16, 0)]) + "end\r\n"
    h.write("show.seq", sequence)
    h.write("AB.dat", "x" * 700)
    run = h.ggx(["show.seq", "#WAB"])
    expect_equal(run.status, 0, "exit status")
    with open(os.path.join(h.folder, "AB.dat"), "rb") as f:
        expect_equal(len(f.read()), 1024, "export size")
    cannot = "Found Frame Data\r\nOutput file cannot be opened\r\n"
    # The sequence being played, under the export's name.
    h.write("CD.dat", sequence)
    run = h.ggx(["CD.dat", "#WCD"])
    expect_equal(run.status, 1, "exit status over the played file")
    expect_equal(run.output[-len(cannot):], cannot, "console over the played file")
    with open(os.path.join(h.folder, "CD.dat"), "rb") as f:
        expect_equal(f.read().decode("latin-1"), sequence, "the played file")
    # A folder of that name.
    os.mkdir(os.path.join(h.folder, "EF.dat"))
    run = h.ggx(["show.seq", "#WEF"])
    expect_equal(run.status, 1, "exit status over a folder")
    expect_equal(run.output[-len(cannot):], cannot, "console over a folder")
    expect_equal(os.path.isdir(os.path.join(h.folder, "EF.dat")), True, "the folder stays")


def test_version_and_help_answer_without_pixbox_dat(h, board):
    run = h.ggx(["--version"])
    expect_equal(run.status, 0, "exit status")
    expect_equal(run.output.startswith("ggx ") and run.output.endswith("\r\n"), True,
                 f"version line {run.output!r}")
    run = h.ggx(["-h"])
    expect_equal(run.status, 0, "exit status")
    expect_equal(run.output.startswith("\r\n\r\n*****"), True, "help screen")
    expect_equal(os.path.exists(os.path.join(h.folder, "pixbox.dat")), False, "no pixbox.dat")


LIVE_PIXELS = [(0, 0), (31, 95), (16, 0), (2, 3), (20, 60)]


def send_ddp_until_shown(board, port):
    """Sends one DDP frame of LIVE_PIXELS to ggx-live on `port` until its
    FrameLoads have come down the board's line: until ggx-live listens, the
    datagrams go nowhere."""
    channels = bytearray(96 * 32)
    for y, x in LIVE_PIXELS:
        channels[y * 96 + x] = 255
    header = bytes([0x41, 0, 1, 1]) + (0).to_bytes(4, "big") + len(channels).to_bytes(2, "big")
    expected = whole_frame(LIVE_PIXELS)
    data = b""
    deadline = time.monotonic() + 60
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        while len(data) < len(expected) and time.monotonic() < deadline:
            sender.sendto(header + channels, ("127.0.0.1", port))
            data += board.read(len(expected) - len(data) if data else 1, timeout=1.0)
    expect_equal(data[:len(expected)].hex(), expected.hex(), "wire")


def test_ggx_live_shows_a_ddp_frame_and_ends_on_ctrl_c(h, board):
    """ggx-live.exe: one DDP frame on loopback reaches COM5 as ggx's own whole frame."""
    h.write("pixbox.dat", settings_text("COM5:"))
    program = os.path.join(os.path.dirname(h.program), "ggx-live.exe")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    process = subprocess.Popen(["wine", program, "--listen", "127.0.0.1", "--protocols", "ddp",
                                "--ddp-port", str(port)], cwd=h.folder, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output = []
    reader = threading.Thread(target=lambda: output.append(process.stdout.read()), daemon=True)
    reader.start()
    try:
        send_ddp_until_shown(board, port)
        process.send_signal(signal.SIGINT)
        process.wait(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    reader.join(timeout=5)
    text = output[0].decode("latin-1") if output else ""
    expect_equal(process.returncode, 0, "exit status after Ctrl-C")
    if "stopped:" not in text:
        raise AssertionError(f"no closing summary in {text!r}")
def png_rows(data):
    """The rows of an 8-bit RGB PNG's pixels, as lists of (r, g, b)."""
    expect_equal(data[:8], b"\x89PNG\r\n\x1a\n", "PNG signature")
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[:4], "big"), int.from_bytes(body[4:8], "big")
            expect_equal((body[8], body[9], body[12]), (8, 2, 0), "depth, colour type, interlace")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up, corner = previous[i], previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                best = min((abs(p - left), 0, left), (abs(p - up), 1, up), (abs(p - corner), 2, corner))
                line[i] = (line[i] + best[2]) & 0xFF
        rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(width)])
        previous = line
    return rows


def test_ggx_live_serves_the_panels_picture_over_http(h, board):
    """ggx-live.exe's /picture.png (libpng): the frame that reached COM5, lit where it is lit."""
    h.write("pixbox.dat", settings_text("COM5:"))
    program = os.path.join(os.path.dirname(h.program), "ggx-live.exe")
    ports = []
    for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
        with socket.socket(socket.AF_INET, kind) as probe:
            probe.bind(("127.0.0.1", 0))
            ports.append(probe.getsockname()[1])
    process = subprocess.Popen(["wine", program, "--listen", "127.0.0.1", "--protocols", "ddp",
                                "--ddp-port", str(ports[0]), "--http", f"127.0.0.1:{ports[1]}"],
                               cwd=h.folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        send_ddp_until_shown(board, ports[0])
        with socket.create_connection(("127.0.0.1", ports[1]), timeout=30) as page:
            page.sendall(f"GET /picture.png?scale=1 HTTP/1.1\r\nHost: 127.0.0.1:{ports[1]}\r\n"
                         "Connection: close\r\n\r\n".encode())
            answer = b""
            while chunk := page.recv(65536):
                answer += chunk
        head, _, body = answer.partition(b"\r\n\r\n")
        expect_equal(head.split(b"\r\n")[0], b"HTTP/1.1 200 OK", "status line")
        if b"\r\nContent-Type: image/png" not in head:
            raise AssertionError(f"not a PNG answer: {head!r}")
        rows = png_rows(body)
        expect_equal((len(rows[0]), len(rows)), (96, 32), "picture size")
        lit = sorted((y, x) for y, row in enumerate(rows) for x, rgb in enumerate(row)
                     if rgb == (255, 176, 0))
        expect_equal(lit, sorted(LIVE_PIXELS), "lit pixels")
        expect_equal(sum(row.count((24, 24, 24)) for row in rows), 96 * 32 - len(LIVE_PIXELS),
                     "dark pixels")
    finally:
        process.kill()
        process.wait()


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
# These need "#DIS" to find no window: they run last, with Wine's display
# driver set to one that does not exist.
WINDOWLESS = {test_the_preview_steps_one_frame_a_piped_key}


def use_display_driver(name):
    """Sets the prefix's display driver; the prefix's programs are ended first
    and its server is started afresh, so that the next window sees the change."""
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
             "stderr": subprocess.DEVNULL}
    subprocess.run(["wineserver", "-k"], **quiet)
    subprocess.run(["wineserver", "-w"], **quiet)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                    "/d", name, "/f"], check=True, **quiet)
    subprocess.run(["wineserver", "-w"], **quiet)
    # The server and the prefix's own programs start here, with no output: a
    # test's run would pass them its pipes, which they would hold open.
    subprocess.run(["wineserver", "-p"], check=True, **quiet)
    subprocess.run(["wineboot"], **quiet)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    harness = Harness(sys.argv[1])
    words = sys.argv[2:]
    chosen = [t for t in TESTS if not words or any(w in t.__name__ for w in words)]
    passed = failed = 0

    def run(test):
        nonlocal passed, failed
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
            harness.end_runs()
            board.close()

    for test in chosen:
        if test not in WINDOWLESS:
            run(test)
    windowless = [t for t in chosen if t in WINDOWLESS]
    if windowless:
        use_display_driver("none")
        try:
            for test in windowless:
                run(test)
        finally:
            use_display_driver("null")
    if harness.folder:
        shutil.rmtree(harness.folder, ignore_errors=True)
    print(f"e2e: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
