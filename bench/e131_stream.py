#!/usr/bin/env python3
"""The stream ggx-live and olad are measured on (bench/live_peer_bench.sh):
FRAMES frames of six E1.31 universes of 512 channels, one source, 40 frames a
second to ADDRESS:PORT, every frame another picture (a lit band of 1 to 32
rows of the 96 x 32 display, one channel a pixel, so that no two frames in a
row are alike). The packets are all made before the first is sent, so both
peers get the same bytes at the same pace whatever this machine is doing.

usage: e131_stream.py ADDRESS PORT FRAMES
"""
import socket
import struct
import sys
import time

COLUMNS, ROWS, UNIVERSES, SIZE = 96, 32, 6, 512
CID = bytes(range(0x30, 0x40))
PERIOD = 1 / 40


def e131(universe, sequence, slots):
    """An E1.31 data packet: root, framing and DMP layers, start code 0."""
    dmp = struct.pack("!HBBHHH", 0x7000 | (10 + len(slots) + 1), 0x02, 0xA1, 0, 1,
                      len(slots) + 1) + b"\x00" + slots
    framing = struct.pack("!HI64sBHBBH", 0x7000 | (77 + len(dmp)), 0x00000002,
                          b"ggx peer bench", 100, 0, sequence, 0, universe) + dmp
    return struct.pack("!HH12sHI16s", 0x0010, 0x0000, b"ASC-E1.17\0\0\0",
                       0x7000 | (22 + len(framing)), 0x00000004, CID) + framing


def frames(count):
    for frame in range(count):
        lit = ((frame * 7) % ROWS + 1) * COLUMNS
        picture = bytes([255] * lit + [0] * (COLUMNS * ROWS - lit))
        yield [e131(u + 1, frame & 0xFF, picture[u * SIZE:(u + 1) * SIZE]) for u in range(UNIVERSES)]


def main():
    address, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    stream = list(frames(count))
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    start = time.monotonic()
    for number, packets in enumerate(stream):
        time.sleep(max(0.0, start + number * PERIOD - time.monotonic()))
        for packet in packets:
            sender.sendto(packet, (address, port))


if __name__ == "__main__":
    main()
