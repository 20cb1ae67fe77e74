#!/usr/bin/env python3
"""ggx-seq.exe under Wine against the Linux ggx-seq, on the same inputs.

Each case writes its inputs (FSEQ shows with zstd and with zlib blocks, a GIF,
PNG pictures, texts) into two fresh folders, runs the Linux program in one and
ggx-seq.exe under Wine in the other with the same arguments and standard
input, and compares the exit status, standard output, standard error and the
bytes of every file the runs leave: a sequence made on Windows is the one made
on Linux, byte for byte. (Standard error's messages end their lines in CR LF
on Windows; they are compared as lines.) One case is Windows's own: Ctrl-C
during a conversion leaves no temporary file behind.

Usage: seq_e2e.py WIN_BUILD_DIR LINUX_GGX_SEQ [WORD...]
(WINEPREFIX names a prepared Wine prefix; ggx-seq.exe finds its font beside it.)
With words, only the cases whose names hold one of them run.
Prints one line per case and closes with "seq-e2e: N passed, N failed".
"""

import io
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

from PIL import Image

WINE_FONTS = os.path.join("drive_c", "windows", "Fonts")
LINUX_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def put(value, size):
    return value.to_bytes(size, "little")


def zstd_block(data):
    # The zstd program, as sequencers link the library: one zstd frame a block.
    return subprocess.run(["zstd", "-q", "-c", "-3"], input=data, check=True,
                          capture_output=True).stdout


def fseq(frames, channels, step_ms, compression, block_frames, media="", spare_entries=0):
    """An FSEQ 2.0 file: frames of `channels` bytes in compressed blocks of
    `block_frames` frames (compression 1 zstd, 2 zlib), with a media file
    header and empty table entries at the end, as sequencers write them."""
    blocks = []
    for first in range(0, len(frames), block_frames):
        data = b"".join(frames[first:first + block_frames])
        blocks.append((first, zstd_block(data) if compression == 1 else zlib.compress(data, 6)))
    variable = b""
    if media:
        name = media.encode() + b"\0"
        variable += put(len(name) + 4, 2) + b"mf" + name
    variable += put(4 + 7, 2) + b"sptests"
    entries = len(blocks) + spare_entries
    tables_end = 32 + entries * 8
    header = (b"PSEQ" + put(tables_end + len(variable), 2) + b"\0\2" + put(tables_end, 2) +
              put(channels, 4) + put(len(frames), 4) + bytes([step_ms, 0, compression, entries, 0, 0]) +
              put(0x0123456789ABCDEF, 8))
    table = b"".join(put(first, 4) + put(len(data), 4) for first, data in blocks)
    table += b"\0" * (8 * spare_entries)
    return header + table + variable + b"".join(data for _, data in blocks)


def plasma_show(count, extra_channels):
    """A show as a sequencer renders one for a 96x32 RGB matrix and more props
    after it: colour waves that move across the matrix, the props' channels
    ramping on their own."""
    frames = []
    for f in range(count):
        pixels = bytearray()
        for y in range(32):
            for x in range(96):
                v = math.sin(x / 7.0 + f / 5.0) + math.sin(y / 4.0 - f / 9.0) + \
                    math.sin((x + y) / 11.0 + f / 13.0)
                level = int((v + 3) / 6 * 255)
                pixels += bytes([level, (level * 3 + f) % 256, 255 - level])
        pixels += bytes((f * 7 + i) % 256 for i in range(extra_channels))
        frames.append(bytes(pixels))
    return frames


def single_colour_show(count):
    """A single-colour 96x32 matrix: a bar that sweeps down and a dot that runs along."""
    frames = []
    for f in range(count):
        pixels = bytearray(96 * 32)
        for x in range(96):
            pixels[(f % 32) * 96 + x] = 200
        pixels[(f * 5) % (96 * 32)] = 255
        frames.append(bytes(pixels))
    return frames


def gif_animation():
    frames = []
    for f in range(6):
        picture = Image.new("P", (60, 20), 0)
        picture.putpalette([0, 0, 0, 255, 255, 255, 200, 30, 30] + [0] * (253 * 3))
        for x in range(60):
            for y in range(20):
                if (x + f * 3) % 12 < 5 or y == (f * 3) % 20:
                    picture.putpixel((x, y), 1 + (x // 30))
        frames.append(picture)
    out = io.BytesIO()
    frames[0].save(out, "GIF", save_all=True, append_images=frames[1:], duration=[70, 40] * 3,
                   loop=0)
    return out.getvalue()


def png_picture(width, height, seed):
    picture = Image.new("RGB", (width, height))
    for x in range(width):
        for y in range(height):
            picture.putpixel((x, y), ((x * seed) % 256, (y * 8 + seed) % 256, (x ^ y) % 256))
    out = io.BytesIO()
    picture.save(out, "PNG")
    return out.getvalue()


class Runs:
    def __init__(self, build_dir, linux_seq):
        self.exe = os.path.abspath(os.path.join(build_dir, "ggx-seq.exe"))
        self.linux = os.path.abspath(linux_seq)
        self.prefix = os.environ["WINEPREFIX"]

    def temporary_files(self):
        """ggx's files in the Wine user's temporary folder."""
        found = set()
        for root, _, names in os.walk(os.path.join(self.prefix, "drive_c", "users")):
            if os.path.basename(root).lower() == "temp":
                found |= {os.path.join(root, n) for n in names if n.startswith("ggx")}
        return found

    def both(self, files, args, stdin=b"", windows_args=None):
        """Runs both programs on the same files; fails on any difference."""
        results = []
        for program in ([self.linux], ["wine", self.exe]):
            folder = tempfile.mkdtemp(prefix="ggx-seq-e2e-")
            try:
                for name, data in files.items():
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(data)
                given = windows_args if windows_args and program[0] == "wine" else args
                run = subprocess.run(program + given, cwd=folder, input=stdin,
                                     capture_output=True, timeout=600)
                left = {}
                for name in sorted(os.listdir(folder)):
                    with open(os.path.join(folder, name), "rb") as f:
                        left[name] = f.read()
                # Standard error stays in text mode, as Windows programs' messages
                # are: its lines end in CR LF there.
                errors = run.stderr.replace(b"\r\n", b"\n") if program[0] == "wine" else run.stderr
                results.append((run.returncode, run.stdout, errors, left))
            finally:
                shutil.rmtree(folder, ignore_errors=True)
        (linux, windows) = results
        for what, index in (("exit status", 0), ("standard output", 1), ("standard error", 2)):
            if linux[index] != windows[index]:
                raise AssertionError(f"{what} differs:\n  linux   {linux[index][:400]!r}\n"
                                     f"  windows {windows[index][:400]!r}")
        if sorted(linux[3]) != sorted(windows[3]):
            raise AssertionError(f"files left: linux {sorted(linux[3])}, windows {sorted(windows[3])}")
        for name, data in linux[3].items():
            if data != windows[3][name]:
                at = next(i for i, (a, b) in enumerate(zip(data + b"\0", windows[3][name] + b"\1"))
                          if a != b)
                raise AssertionError(f"{name} differs from byte {at}: linux {len(data)} bytes, "
                                     f"windows {len(windows[3][name])}")
        if linux[0] != 0:
            raise AssertionError(f"both failed with status {linux[0]}: {linux[2]!r}")
        return linux


def test_a_show_in_zstd_blocks(r):
    show = fseq(plasma_show(240, 2784), 96 * 32 * 3 + 2784, 25, 1, 10,
                media="C:\\Users\\show\\Music\\carol.mp3", spare_entries=3)
    args = ["fseq", "show.fseq", "-o", "show.seq", "--channels-per-pixel", "3"]
    r.both({"show.fseq": show}, args)
    # Resampled to longer frames, and written over the sequence made last time.
    r.both({"show.fseq": show, "show.seq": b"the sequence made last time"},
           args + ["--frame-length", "60", "--threshold", "100"])


def test_a_show_in_zlib_blocks(r):
    show = fseq(single_colour_show(130), 96 * 32, 40, 2, 16)
    r.both({"show.fseq": show}, ["fseq", "show.fseq", "-o", "out.seq", "--serpentine",
                                 "--corner", "bottom-right"])


def test_a_gif_to_a_file_and_to_standard_output(r):
    gif = gif_animation()
    r.both({"anim.gif": gif}, ["gif", "anim.gif", "-o", "anim.seq"])
    # Standard output carries the sequence's CR LF lines as they are.
    r.both({"anim.gif": gif}, ["gif", "anim.gif", "-o", "-", "--fit", "fill"])
    # From standard input, its bytes as they are, by way of a temporary copy
    # (its frames are counted first) that is gone afterwards.
    before = r.temporary_files()
    r.both({}, ["gif", "-", "-o", "piped.seq"], stdin=gif)
    if r.temporary_files() != before:
        raise AssertionError(f"left in the temporary folder: {r.temporary_files() - before}")


def test_png_pictures_of_the_display_size_and_another(r):
    r.both({"a.png": png_picture(96, 32, 3), "b.png": png_picture(40, 30, 11)},
           ["png", "a.png", "b.png", "-o", "pictures.seq", "--fit", "fill"])


def test_text_from_an_argument_standard_input_and_a_file(r):
    r.both({}, ["text", "Merry Christmas!", "-o", "text.seq"])
    r.both({}, ["text", "-", "-o", "text.seq", "--direction", "up", "--size", "14"],
           stdin=b"HO HO\r\nHO\r\n")
    r.both({"words.txt": b"Happy\nNew Year"}, ["text", "--file", "words.txt", "-o", "-",
                                                "--direction", "none", "--frames", "3"])


def test_text_in_a_font_named_by_its_windows_path(r):
    fonts = os.path.join(r.prefix, WINE_FONTS)
    os.makedirs(fonts, exist_ok=True)
    shutil.copy(LINUX_FONT, os.path.join(fonts, "DejaVuSans.ttf"))
    args = ["text", "Snow", "-o", "snow.seq", "--size", "20"]
    r.both({}, args + ["--font", LINUX_FONT],
           windows_args=args + ["--font", "C:\\Windows\\Fonts\\DejaVuSans.ttf"])


def test_patterns_and_info(r):
    r.both({}, ["pattern", "panels"])
    r.both({}, ["pattern", "chequer", "-o", "chequer.seq", "--frames", "5"])
    gif = gif_animation()
    r.both({"anim.gif": gif}, ["gif", "anim.gif", "-o", "anim.seq", "-q"])
    r.both({"p.seq": subprocess.run([r.linux, "pattern", "chequer"], capture_output=True,
                                    check=True).stdout},
           ["info", "p.seq"])


def test_ctrl_c_leaves_the_old_sequence_and_no_temporary_file(r):
    """Windows alone: the console's Ctrl-C (Wine turns SIGINT into it) ends a
    long conversion, and what it was writing beside the old sequence goes."""
    folder = tempfile.mkdtemp(prefix="ggx-seq-e2e-")
    try:
        with open(os.path.join(folder, "big.seq"), "wb") as f:
            f.write(b"the sequence made last time")
        process = subprocess.Popen(["wine", r.exe, "pattern", "chequer", "--frames", "300000",
                                    "-o", "big.seq"], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 120
            while not any(n.startswith("ggx-seq.") and os.path.getsize(os.path.join(folder, n)) > 0
                          for n in os.listdir(folder)):
                if time.monotonic() > deadline or process.poll() is not None:
                    raise AssertionError(f"no temporary file came; the folder holds {os.listdir(folder)}")
                time.sleep(0.05)
            process.send_signal(signal.SIGINT)
            process.wait(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        if process.returncode == 0:
            raise AssertionError("the conversion ended with status 0 after Ctrl-C")
        deadline = time.monotonic() + 10  # the name goes with the program's last handle
        while os.listdir(folder) != ["big.seq"] and time.monotonic() < deadline:
            time.sleep(0.1)
        if os.listdir(folder) != ["big.seq"]:
            raise AssertionError(f"left behind: {sorted(os.listdir(folder))}")
        with open(os.path.join(folder, "big.seq"), "rb") as f:
            if f.read() != b"the sequence made last time":
                raise AssertionError("the old sequence changed")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


TESTS = [value for name, value in sorted(globals().items()) if name.startswith("test_")]


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    runs = Runs(sys.argv[1], sys.argv[2])
    words = sys.argv[3:]
    passed = failed = 0
    for test in TESTS:
        if words and not any(w in test.__name__ for w in words):
            continue
        try:
            test(runs)
            passed += 1
            print(f"PASS {test.__name__}", flush=True)
        except Exception:  # a failed check or a broken run: report and go on
            failed += 1
            print(f"FAIL {test.__name__}\n{traceback.format_exc()}", flush=True)
    print(f"seq-e2e: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
