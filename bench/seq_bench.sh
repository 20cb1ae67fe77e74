#!/usr/bin/env bash
# Peak memory and time of ggx-seq on the largest inputs it takes without
# --max-frames: an FSEQ show of 1000000 frames (3072 channels, one lit pixel
# moving, in zstd blocks of 1000 frames), a 4096 x 4096 GIF of 100 frames (a
# bar moving across), a GIF of as many frames as the show (one pixel each,
# moving), scrolling text of 2000 characters and of nearly as many frames as
# the show, and `info` on the sequences the FSEQ show and the long text became. One run each, wall time and the largest resident set as
# /usr/bin/time reports them.
#
#   bash bench/seq_bench.sh [GGX_SEQ] [FRAMES]
#
# GGX_SEQ defaults to build/ggx-seq; FRAMES (1000000) makes shorter ones for
# a quick look. With GGX_SEQ_BEFORE naming another ggx-seq (an older build),
# the GIFs are converted by that one too, for a before and after.
# Needs zstd and python3 with python3-pil (tools/prepare.sh).
set -euo pipefail

seq_program=$(realpath "${1:-build/ggx-seq}")
before_program=${GGX_SEQ_BEFORE:+$(realpath "$GGX_SEQ_BEFORE")}
frames=${2:-1000000}
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The FSEQ 2.0 show: every block compressed by the zstd program, the header
# and block table written around them.
"$python" - "$frames" <<'EOF'
import struct, subprocess, sys
frames, channels, per_block = int(sys.argv[1]), 3072, 1000
blocks = []
with open("blocks.bin", "wb") as out:
    for first in range(0, frames, per_block):
        count = min(per_block, frames - first)
        data = bytearray(channels * count)
        for k in range(count):
            data[k * channels + (first + k) % channels] = 255
        block = subprocess.run(["zstd", "-q", "-c", "-3"], input=bytes(data),
                               stdout=subprocess.PIPE, check=True).stdout
        out.write(block)
        blocks.append((first, len(block)))
offset = 32 + 8 * len(blocks)
header = b"PSEQ" + struct.pack("<HBBHIIBBBBBBQ", offset, 1, 2, offset, channels, frames, 25, 0,
                                1 | (((len(blocks) >> 8) << 4) & 0xF0), len(blocks) & 0xFF, 0, 0, 0)
with open("show.fseq", "wb") as out:
    out.write(header)
    for first, size in blocks:
        out.write(struct.pack("<II", first, size))
    with open("blocks.bin", "rb") as data:
        out.write(data.read())
EOF
rm blocks.bin

"$python" - <<'EOF'
from PIL import Image, ImageDraw
pictures = []
for f in range(100):
    p = Image.new("L", (4096, 4096), 0)
    ImageDraw.Draw(p).rectangle([f * 40, 0, f * 40 + 399, 4095], fill=255)
    pictures.append(p)
pictures[0].save("big.gif", save_all=True, append_images=pictures[1:], duration=50, loop=0)
EOF

# The long GIF written byte by byte: a 96 x 32 screen, and for every frame a
# control block (40 ms, cleared after) and a one-pixel image of colour 1.
"$python" - "$frames" <<'EOF'
import struct, sys
frames = int(sys.argv[1])
with open("long.gif", "wb") as out:
    out.write(b"GIF89a" + struct.pack("<HHBBB", 96, 32, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff")
    for f in range(frames):
        out.write(b"\x21\xf9\x04\x08\x04\x00\x00\x00")
        out.write(b"\x2c" + struct.pack("<HHHHB", f % 96, f // 96 % 32, 1, 1, 0))
        out.write(b"\x02\x02\x4c\x01\x00")  # clear, 1, end in 3-bit codes
    out.write(b";")
EOF

"$python" -c "print('MERRY CHRISTMAS AND A HAPPY NEW YEAR ' * 54)" > text.txt
# Text that scrolls for nearly as many frames as the show (972885 at 1000000).
"$python" -c "print('MERRY CHRISTMAS AND A HAPPY NEW YEAR ' * max(1, $frames * 1600 // 1000000))" \
  > long.txt

measure() {
  local name=$1
  shift
  /usr/bin/time -f "%M %e" -o time.txt "$@" > /dev/null
  read -r kilobytes seconds < time.txt
  printf '%-44s %8.1f MB %8.2f s\n' "$name" "$(echo "$kilobytes / 1024" | bc -l)" "$seconds"
}

echo "ggx-seq $("$seq_program" --version | cut -d' ' -f2): peak resident set and wall time, one run each"
measure "fseq, $frames frames (zstd)" "$seq_program" fseq show.fseq -o show.seq
measure "gif, 4096 x 4096, 100 frames" "$seq_program" gif big.gif -o big.seq
measure "gif, $frames frames of one pixel" "$seq_program" gif long.gif -o long.seq
if [ -n "$before_program" ]; then
  measure "gif, 4096 x 4096, 100 frames (before)" "$before_program" gif big.gif -o big.seq
  measure "gif, $frames frames of one pixel (before)" "$before_program" gif long.gif -o long.seq
fi
measure "text, $(wc -c < text.txt) characters at 24 px" "$seq_program" text --file text.txt -o text.seq
measure "text, $(wc -c < long.txt) characters at 24 px" "$seq_program" text --file long.txt -o long-text.seq
measure "info on the fseq show's sequence" "$seq_program" info show.seq
measure "info on the long text's sequence ($(du -m long-text.seq | cut -f1) MB)" "$seq_program" info long-text.seq
