#!/usr/bin/env python3
"""Instructions per decoded frame (ggx) and per received live frame (ggx-live),
counted by valgrind's callgrind on this machine's build, so that a slower
board's budget (a Raspberry Pi's) can be estimated from its clock.

usage: tools/instructions.py [BUILD_DIR [PORTABLE_BUILD_DIR]]   (needs valgrind)
  BUILD_DIR defaults to build/. PORTABLE_BUILD_DIR, a build with
  -DGGX_PORTABLE=ON (ARM's decoding path, without SSE2), counts ggx there too.

Each figure is the difference of two runs that differ only in the number of
frames, divided by that difference: start-up, reading pixbox.dat and the end
of the run cancel out. The port is a pseudo-terminal read by this script.
  ggx:      a sequence of full frames (all 3072 pixels lit), played with #FRM
            at F_delay 0: reading, base64 decoding, building and writing the
            frame's four FrameLoad messages.
  ggx-live: full frames of single-colour nodes as six E1.31 universes each,
            on loopback, every frame a different picture, five a second, so
            that every frame is also sent to the panels.
"""
import base64
import os
import pty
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


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    ggx_builds = [(build, "")]
    if len(sys.argv) > 2:
        ggx_builds.append((os.path.abspath(sys.argv[2]), ", portable path"))
    with tempfile.TemporaryDirectory() as work:
        for number, (folder, label) in enumerate(ggx_builds):
            few = ggx_run(folder, os.path.join(work, str(number)), 20)
            many = ggx_run(folder, os.path.join(work, str(number)), 120)
            print(f"ggx #FRM, full frame{label}: {(many - few) / 100:,.0f} instructions per "
                  f"frame (runs of 20 and 120 frames: {few:,} and {many:,})")
        (few, few_said), (many, many_said) = live_run(build, work, 20), live_run(build, work, 80)
        print(f"ggx-live, E1.31 frame (6 universes): {(many - few) / 60:,.0f} instructions "
              f"per frame (runs of 20 and 80 frames: {few:,} and {many:,})")
        print(f"  ggx-live said: {few_said} / {many_said}")


if __name__ == "__main__":
    main()
