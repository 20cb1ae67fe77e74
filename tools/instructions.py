#!/usr/bin/env python3
"""Instructions per decoded frame (ggx) and per received live frame (ggx-live),
counted by valgrind's callgrind on this machine's build, so that a slower
board's budget (a Raspberry Pi's) can be estimated from its clock.

usage: tools/instructions.py [--parts P,Q] [BUILD_DIR [PORTABLE_BUILD_DIR]]   (needs valgrind)
  BUILD_DIR defaults to build/. PORTABLE_BUILD_DIR, a build with
  -DGGX_PORTABLE=ON (ARM's decoding path, without SSE2), is counted too.
  parts (all when none is named): play live export fseq picture frames gif

Each figure is the difference of two runs that differ only in the number of
frames, divided by that difference: start-up, reading pixbox.dat and the end
of the run cancel out. The port is a pseudo-terminal read by this script.
  ggx:      a sequence of full frames (all 3072 pixels lit), played with #FRM
            at F_delay 0: reading, base64 decoding, building and writing the
            frame's four FrameLoad messages.
  ggx-live: full frames of single-colour nodes as six E1.31 universes each,
            on loopback, every frame a different picture, five a second, so
            that every frame is also sent to the panels.
  export:   ggx SEQ #WAB on full frames that differ (each frame's records
            start at another row and column), against `base64 -d` on the same
            frames' base64 alone, one line a frame.
  fseq:     ggx-seq fseq on an FSEQ 2 show of an RGB matrix (9216 channels a
            frame, zstd blocks of 100 frames, bands of colour moving across),
            against `zstd -d` on the same blocks.
  picture:  ggx-live's picture of 64 channel sets of random bytes taken in
            turn (bench/picture_count.cpp), one channel a pixel and RGB; and
            the same built by the plain mapping function, as before the table.
  frames:   ggx-live's receiver and sender on a simulated clock and a 57600
            baud line (bench/frame_path_count.cpp), six universes a frame at
            40 fps and in a flood of 2000 frames a second: what the frames
            cost (the same loop turns with and without offering them), per
            frame sent, and the pictures built per frame sent.
  gif:      ggx-seq gif on a 480 x 160 animation of a bar moving across,
            its frames whole pictures, or only the area that changed; beside
            it, where ffmpeg is installed, ffmpeg (one thread) decoding the
            same animation and scaling it to 96 x 32 by area averaging.
The ratios are printed beside their goals.
"""
import base64
import os
import pty
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

COLUMNS, ROWS = 96, 32


def drain(master):
    """Reads the port's bytes for as long as it is open."""
    def run():
        while True:
            try:
                if not os.read(master, 65536):
                    return
            except OSError:
                return
    threading.Thread(target=run, daemon=True).start()


def port_folder(work, name):
    """A folder with a pixbox.dat naming a fresh pseudo-terminal (F_delay 0)."""
    master, slave = pty.openpty()
    drain(master)
    folder = os.path.join(work, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "pixbox.dat"), "w") as f:
        f.write(f"{os.ttyname(slave)}:\r\n4\r\n0\r\n0\r\n0\r\n0\r\n")
    return folder, (master, slave)


def callgrind(command, cwd, out, stdout=subprocess.DEVNULL):
    return subprocess.Popen(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command,
        cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.DEVNULL, text=True)


def instructions(out):
    with open(out) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError(f"no totals in {out}")


def full_sequence(path, frames):
    records = bytearray()
    for y in range(ROWS):
        for x in range(COLUMNS):
            records += bytes([y, 0, x, 0])
    line = '    <Frame length="50">' + base64.b64encode(records).decode() + "</Frame>\r\n"
    with open(path, "w", newline="") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\r\n')
        f.write(f'<GlowGrid columns="96" rows="32" frameCount="{frames}">\r\n  <Frames>\r\n')
        f.write(line * frames)
        f.write("  </Frames>\r\n</GlowGrid>\r\n")


def ggx_run(build, work, frames):
    folder, _ = port_folder(work, f"ggx-{frames}")
    full_sequence(os.path.join(folder, "full.seq"), frames)
    out = os.path.join(work, f"ggx-{frames}.out")
    callgrind([os.path.join(build, "ggx"), "full.seq", "#FRM"], folder, out).wait(timeout=600)
    return instructions(out)


def e131(universe, sequence, slots):
    packet = bytearray(126 + len(slots))
    packet[0:2] = (0x0010).to_bytes(2, "big")
    packet[4:13] = b"ASC-E1.17"
    packet[16:18] = (0x7000 | (len(packet) - 16)).to_bytes(2, "big")
    packet[18:22] = (4).to_bytes(4, "big")
    packet[22:38] = bytes(range(16))
    packet[38:40] = (0x7000 | (len(packet) - 38)).to_bytes(2, "big")
    packet[40:44] = (2).to_bytes(4, "big")
    packet[44:52] = b"counting"
    packet[108] = 100
    packet[111] = sequence & 0xFF
    packet[113:115] = universe.to_bytes(2, "big")
    packet[115:117] = (0x7000 | (len(packet) - 115)).to_bytes(2, "big")
    packet[117] = 0x02
    packet[118] = 0xA1
    packet[121:123] = (1).to_bytes(2, "big")
    packet[123:125] = (len(slots) + 1).to_bytes(2, "big")
    packet[126:] = slots
    return bytes(packet)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def live_run(build, work, frames, seconds=20.0):
    folder, _ = port_folder(work, f"live-{frames}")
    port = free_udp_port()
    out = os.path.join(work, f"live-{frames}.out")
    child = callgrind([os.path.join(build, "ggx-live"), "--config", "pixbox.dat",
                       "--listen", "127.0.0.1", "--protocols", "e131",
                       "--e131-port", str(port)], folder, out, stdout=subprocess.PIPE)
    lines = []
    listening = threading.Event()

    def read():
        for line in child.stdout:
            lines.append(line.strip())
            if "listening" in line:
                listening.set()
    threading.Thread(target=read, daemon=True).start()
    if not listening.wait(120):
        raise RuntimeError("ggx-live did not start")
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    channels = COLUMNS * ROWS
    start = time.monotonic()
    for frame in range(frames):
        # Every frame another picture: a lit band of 1 to 32 rows.
        lit = (frame % ROWS + 1) * COLUMNS
        picture = bytes([255] * lit + [0] * (channels - lit))
        for universe in range(channels // 512):
            sender.sendto(e131(universe + 1, frame, picture[universe * 512:(universe + 1) * 512]),
                          ("127.0.0.1", port))
        time.sleep(max(0.0, start + (frame + 1) * 0.2 - time.monotonic()))
    # The same run time whatever the count, so that waiting cancels out too.
    time.sleep(max(0.0, start + seconds - time.monotonic()))
    child.terminate()
    child.wait(timeout=120)
    time.sleep(0.5)
    stopped = next((line for line in lines if line.startswith("stopped:")), "no summary")
    return instructions(out), stopped


def differing_sequence(path, frames):
    """Full frames whose records start at another row and column each frame;
    also returns their base64 alone, one line a frame."""
    lines, payload = [], []
    for f in range(frames):
        records = bytearray()
        for r in range(ROWS):
            y = (r + f) % ROWS
            for c in range(COLUMNS):
                records += bytes([y, 0, (c + 7 * f) % COLUMNS, 0])
        data = base64.b64encode(records).decode()
        lines.append('    <Frame length="50">' + data + "</Frame>\r\n")
        payload.append(data + "\n")
    with open(path, "w", newline="") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\r\n')
        f.write(f'<GlowGrid columns="96" rows="32" frameCount="{frames}">\r\n  <Frames>\r\n')
        f.write("".join(lines))
        f.write("  </Frames>\r\n</GlowGrid>\r\n")
    return "".join(payload)


def counted(command, cwd, out, stdin=None, stdout=subprocess.DEVNULL):
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command,
                   cwd=cwd, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                   stdout=stdout, stderr=subprocess.DEVNULL, check=True, timeout=1200)
    return instructions(out)


def export_run(build, work, frames):
    folder, _ = port_folder(work, f"export-{frames}")
    payload = differing_sequence(os.path.join(folder, "differ.seq"), frames)
    with open(os.path.join(folder, "payload.b64"), "w") as f:
        f.write(payload)
    ggx = counted([os.path.join(build, "ggx"), "differ.seq", "#WAB"], folder,
                  os.path.join(work, f"export-{frames}.out"))
    if os.path.getsize(os.path.join(folder, "AB.dat")) != 512 * frames:
        raise RuntimeError("the export file does not hold 512 bytes a frame")
    with open(os.path.join(folder, "payload.b64")) as payload_file:
        reference = counted(["base64", "-d"], folder, os.path.join(work, f"b64-{frames}.out"),
                            stdin=payload_file)
    return ggx, reference


FSEQ_CHANNELS = 9216
FSEQ_BLOCK_FRAMES = 100


def fseq_frame(f):
    """Bands of colour moving across a 96 x 32 RGB matrix, the colour turning."""
    frame = bytearray(FSEQ_CHANNELS)
    colour = bytes([(f * 5) % 256, 255 - (f * 3) % 256, (f * 11) % 256])
    for y in range(ROWS):
        for x in range(COLUMNS):
            if ((x + y + f) // 6) % 3 == 0:
                at = 3 * (y * COLUMNS + x)
                frame[at:at + 3] = colour
    return bytes(frame)


def fseq_show(folder, frames):
    """An FSEQ 2 show in zstd blocks (zstd's default level), and the same
    blocks one after the other in blocks.zst."""
    blocks = []
    for first in range(0, frames, FSEQ_BLOCK_FRAMES):
        raw = b"".join(fseq_frame(f) for f in range(first, min(frames, first + FSEQ_BLOCK_FRAMES)))
        blocks.append(subprocess.run(["zstd", "-q", "-c"], input=raw, stdout=subprocess.PIPE,
                                     check=True).stdout)
    tables_end = 32 + 8 * len(blocks)
    head = bytearray(b"PSEQ")
    head += tables_end.to_bytes(2, "little") + bytes([1, 2]) + tables_end.to_bytes(2, "little")
    head += FSEQ_CHANNELS.to_bytes(4, "little") + frames.to_bytes(4, "little")
    head += bytes([25, 0, 1 | ((len(blocks) >> 8) << 4), len(blocks) & 0xFF, 0, 0]) + bytes(8)
    for i, block in enumerate(blocks):
        head += (i * FSEQ_BLOCK_FRAMES).to_bytes(4, "little") + len(block).to_bytes(4, "little")
    with open(os.path.join(folder, "show.fseq"), "wb") as f:
        f.write(bytes(head) + b"".join(blocks))
    with open(os.path.join(folder, "blocks.zst"), "wb") as f:
        f.write(b"".join(blocks))


def fseq_run(build, work, frames):
    folder = os.path.join(work, f"fseq-{frames}")
    os.makedirs(folder, exist_ok=True)
    fseq_show(folder, frames)
    seq = counted([os.path.join(build, "ggx-seq"), "fseq", "show.fseq", "-o", "show.seq",
                   "--channels-per-pixel", "3"], folder, os.path.join(work, f"seq-{frames}.out"))
    reference = counted(["zstd", "-d", "-q", "-c", "blocks.zst"], folder,
                        os.path.join(work, f"zstd-{frames}.out"))
    return seq, reference


def picture_count(build, work, kind, pictures, plain_function):
    command = [os.path.join(build, "ggx-picture-count"), kind, str(pictures)]
    if plain_function:
        command.append("--plain-function")
    return counted(command, work, os.path.join(work, f"picture-{kind}-{pictures}.out"))


def lzw(pixels, minimum=2):
    """GIF's LZW codes of the pixels (colour indices below 2 ** minimum)."""
    clear, end = 1 << minimum, (1 << minimum) + 1
    out, value, bits = bytearray(), 0, 0
    width = minimum + 1

    def put(code):
        nonlocal value, bits
        value |= code << bits
        bits += width
        while bits >= 8:
            out.append(value & 0xFF)
            value >>= 8
            bits -= 8

    table, free = {}, end + 1
    put(clear)
    run = bytes([pixels[0]])
    for p in pixels[1:]:
        longer = run + bytes([p])
        if longer in table or len(longer) == 1:
            run = longer
            continue
        put(table[run] if len(run) > 1 else run[0])
        if free == 4096:
            put(clear)
            table, free, width = {}, end + 1, minimum + 1
        else:
            table[longer] = free
            free += 1
            if free > (1 << width) and width < 12:
                width += 1
        run = bytes([p])
    put(table[run] if len(run) > 1 else run[0])
    put(end)
    if bits:
        out.append(value & 0xFF)
    return bytes(out)


def gif_animation(path, frames, whole, width=480, height=160):
    """A two-colour GIF of a bar 40 pixels wide moving 3 pixels a frame:
    every frame the whole picture, or (not whole) a dark first frame and then
    only the bar's area, 48 pixels wide, as animation tools write changes."""
    def sub_blocks(data):
        out = bytearray()
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            out += bytes([len(chunk)]) + chunk
        return bytes(out + b"\0")

    with open(path, "wb") as f:
        f.write(b"GIF89a" + width.to_bytes(2, "little") + height.to_bytes(2, "little"))
        f.write(bytes([0x81, 0, 0]) + bytes([0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0]))
        f.write(b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00")
        for frame in range(frames):
            left = (3 * frame) % (width - 48)
            if whole:
                x0, row = 0, bytes(1 if left <= x < left + 40 else 0 for x in range(width))
            elif frame == 0:
                x0, row = 0, bytes(width)
            else:
                x0, row = left, bytes([0] * 4 + [1] * 40 + [0] * 4)
            f.write(b"\x21\xf9\x04\x00\x05\x00\x00\x00")
            f.write(b"\x2c" + x0.to_bytes(2, "little") + bytes(2) +
                    len(row).to_bytes(2, "little") + height.to_bytes(2, "little") + b"\0")
            f.write(b"\x02" + sub_blocks(lzw(row * height)))
        f.write(b"\x3b")


def gif_run(build, work, frames, whole):
    folder = os.path.join(work, f"gif-{frames}-{whole}")
    os.makedirs(folder, exist_ok=True)
    gif_animation(os.path.join(folder, "bar.gif"), frames, whole)
    return counted([os.path.join(build, "ggx-seq"), "gif", "bar.gif", "-o", "bar.seq"], folder,
                   os.path.join(work, f"gif-{frames}-{whole}.out"))


def ffmpeg_gif_run(work, frames, whole):
    """ffmpeg, one thread, decoding the same animation and scaling it to the
    display by area averaging (the mean ggx-seq takes), to nowhere."""
    folder = os.path.join(work, f"gif-{frames}-{whole}")
    return counted(["ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1",
                    "-filter_threads", "1", "-i", "bar.gif", "-vf", "scale=96:32:flags=area",
                    "-pix_fmt", "gray", "-f", "null", "-"], folder,
                   os.path.join(work, f"ffmpeg-{frames}-{whole}.out"))


def report_gif(folder, work, label):
    have_ffmpeg = shutil.which("ffmpeg") is not None
    for whole, kind in ((True, "whole frames"), (False, "frames of the changed area")):
        few, many = gif_run(folder, work, 50, whole), gif_run(folder, work, 150, whole)
        ours = (many - few) / 100
        line = f"ggx-seq gif, 480 x 160, {kind}{label}: {ours:,.0f} instructions a frame"
        if have_ffmpeg:
            peer = (ffmpeg_gif_run(work, 150, whole) - ffmpeg_gif_run(work, 50, whole)) / 100
            line += f"; ffmpeg {peer:,.0f}; ggx-seq / ffmpeg {ours / peer:.2f}"
        print(line)


def verdict(ok, judged=True):
    """PASS or FAIL; the portable build's figures are measured, not judged
    (the goals are the x86-64 build's)."""
    if not judged:
        return "not judged on the portable path"
    return "PASS" if ok else "FAIL"


def report_export(folder, work, label, judged):
    (few, few_ref), (many, many_ref) = export_run(folder, work, 20), export_run(folder, work, 120)
    ggx, ref = (many - few) / 100, (many_ref - few_ref) / 100
    print(f"export #WAB, full frames that differ{label}: {ggx:,.0f} instructions a frame; "
          f"base64 -d {ref:,.0f}; base64 -d / ggx {ref / ggx:.2f} (goal >= 4: "
          f"{verdict(ref / ggx >= 4, judged)})")
    return ref / ggx >= 4 or not judged


def report_fseq(folder, work, label, judged):
    (few, few_ref), (many, many_ref) = fseq_run(folder, work, 200), fseq_run(folder, work, 1200)
    seq, ref = (many - few) / 1000, (many_ref - few_ref) / 1000
    print(f"ggx-seq fseq, RGB matrix show{label}: {seq:,.0f} instructions a frame; "
          f"zstd -d {ref:,.0f}; ggx-seq / zstd -d {seq / ref:.2f} (goal <= 3: "
          f"{verdict(seq / ref <= 3, judged)})")
    return seq / ref <= 3 or not judged


def report_pictures(folder, work, label, judged):
    ok = True
    for kind, goal in (("plain", 10_000), ("rgb", 25_000)):
        counts = {}
        for plain_function in (False, True):
            few = picture_count(folder, work, kind, 100, plain_function)
            many = picture_count(folder, work, kind, 1100, plain_function)
            counts[plain_function] = (many - few) / 1000
        table, plain = counts[False], counts[True]
        ok = ok and (table <= goal or not judged)
        print(f"ggx-live picture, {'one channel a pixel' if kind == 'plain' else 'RGB'}{label}: "
              f"{table:,.0f} instructions (goal <= {goal:,}: {verdict(table <= goal, judged)}); "
              f"the plain mapping function {plain:,.0f}")
    return ok


def frame_path_count(build, work, kind, frames, offers):
    command = [os.path.join(build, "ggx-frame-path-count"), kind, str(frames)]
    if not offers:
        command.append("--no-offers")
    out = os.path.join(work, f"frames-{kind}-{frames}-{offers}.out")
    child = subprocess.Popen(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + command,
        cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        text=True)
    said = child.communicate(timeout=600)[0]
    counts = [int(word.rstrip(",")) for word in said.split() if word.rstrip(",").isdigit()]
    return instructions(out), counts  # frames in, sent, pictures built


def report_frames(folder, work, label, judged, goal=50_000):
    ok = True
    for kind, few, many in (("steady", 200, 600), ("flood", 2000, 6000)):
        offered_few, (_, sent_few, built_few) = frame_path_count(folder, work, kind, few, True)
        offered_many, (_, sent_many, built_many) = frame_path_count(folder, work, kind, many, True)
        unoffered_few, _ = frame_path_count(folder, work, kind, few, False)
        unoffered_many, _ = frame_path_count(folder, work, kind, many, False)
        frames_cost = (offered_many - offered_few) - (unoffered_many - unoffered_few)
        per_sent = frames_cost / (sent_many - sent_few)
        ok = ok and (per_sent <= goal or not judged)
        print(f"ggx-live, frames {'at 40 fps' if kind == 'steady' else 'in a flood'}{label}: "
              f"{per_sent:,.0f} instructions per frame sent "
              f"(goal <= {goal:,}: {verdict(per_sent <= goal, judged)}); "
              f"{many} frames in, {sent_many} sent, {built_many} pictures built "
              f"({(built_many - built_few) / (sent_many - sent_few):.2f} a frame sent)")
    return ok


def main():
    args = sys.argv[1:]
    parts = {"play", "live", "export", "fseq", "picture", "frames", "gif"}
    if len(args) >= 2 and args[0] == "--parts":
        parts = set(args[1].split(","))
        args = args[2:]
    build = os.path.abspath(args[0] if args else "build")
    ggx_builds = [(build, "")]
    if len(args) > 1:
        ggx_builds.append((os.path.abspath(args[1]), ", portable path"))
    ok = True
    with tempfile.TemporaryDirectory() as work:
        for number, (folder, label) in enumerate(ggx_builds):
            here = os.path.join(work, str(number))
            os.makedirs(here)
            if "play" in parts:
                few = ggx_run(folder, here, 20)
                many = ggx_run(folder, here, 120)
                print(f"ggx #FRM, full frame{label}: {(many - few) / 100:,.0f} instructions per "
                      f"frame (runs of 20 and 120 frames: {few:,} and {many:,})")
            judged = number == 0
            if "export" in parts:
                ok = report_export(folder, here, label, judged) and ok
            if "fseq" in parts:
                ok = report_fseq(folder, here, label, judged) and ok
            if "gif" in parts:
                report_gif(folder, here, label)
            if "picture" in parts and os.path.exists(os.path.join(folder, "ggx-picture-count")):
                ok = report_pictures(folder, here, label, judged) and ok
            if "frames" in parts and os.path.exists(os.path.join(folder, "ggx-frame-path-count")):
                ok = report_frames(folder, here, label, judged) and ok
        if "live" in parts:
            (few, few_said), (many, many_said) = live_run(build, work, 20), live_run(build, work, 80)
            print(f"ggx-live, E1.31 frame (6 universes): {(many - few) / 60:,.0f} instructions "
                  f"per frame (runs of 20 and 80 frames: {few:,} and {many:,})")
            print(f"  ggx-live said: {few_said} / {many_said}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
