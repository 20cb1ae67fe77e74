"""Streams one recognisable picture to ggx-live as an E1.31 sender on this
machine would: "ggx-live" drawn with DejaVu Sans Bold on the top panels and a
wave across the bottom ones, one channel a pixel in universes 1-6 of 512, sent
to 127.0.0.1 four times a second until it is stopped. For the README's
screenshot of the status page (tools/readme-live-page.sh).

usage: e131_picture_sender.py PORT [SOURCE_NAME]
"""
import math
import socket
import struct
import sys
import time

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 96, 32
UNIVERSE_SIZE = 512
CID = bytes(range(0x10, 0x20))


def picture():
    image = Image.new("1", (WIDTH, HEIGHT), 0)
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 13)
    left, top, right, bottom = draw.textbbox((0, 0), "ggx-live", font=font)
    draw.text(((WIDTH - (right - left)) // 2 - left, (16 - (bottom - top)) // 2 - top),
              "ggx-live", font=font, fill=1)
    for x in range(WIDTH):
        y = 24 + round(5 * math.sin(x * 2 * math.pi / 48))
        draw.point((x, y), fill=1)
        draw.point((x, y + 1), fill=1)
    return image


def channels(image):
    return bytes(255 if image.getpixel((x, y)) else 0
                 for y in range(HEIGHT) for x in range(WIDTH))


def e131(universe, sequence, name, slots):
    """One E1.31 data packet: root, framing and DMP layers, start code 0."""
    dmp = struct.pack("!HBBHHH", 0x7000 | (10 + len(slots) + 1), 0x02, 0xA1, 0, 1,
                      len(slots) + 1) + b"\x00" + slots
    framing = struct.pack("!HI64sBHBBH", 0x7000 | (77 + len(dmp)), 0x00000002,
                          name.encode()[:63], 100, 0, sequence, 0, universe) + dmp
    root = struct.pack("!HH12sHI16s", 0x0010, 0x0000, b"ASC-E1.17\0\0\0",
                       0x7000 | (22 + len(framing)), 0x00000004, CID) + framing
    return root


def main():
    port = int(sys.argv[1])
    name = sys.argv[2] if len(sys.argv) > 2 else "Show desk"
    data = channels(picture())
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sequence = 0
    while True:
        for universe in range(1, 7):
            slots = data[(universe - 1) * UNIVERSE_SIZE:universe * UNIVERSE_SIZE]
            sender.sendto(e131(universe, sequence, name, slots), ("127.0.0.1", port))
            sequence = (sequence + 1) % 256
        time.sleep(0.25)


if __name__ == "__main__":
    main()
