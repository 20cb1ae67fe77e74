#!/usr/bin/env bash
# Peak memory and time of ggx-seq on the largest inputs it takes without
# --max-frames: an FSEQ show of 1000000 frames (3072 channels, one lit pixel
# moving, in zstd blocks of 1000 frames), a 4096 x 4096 GIF of 100 frames (a
# bar moving across), scrolling text of 2000 characters, and `info` on the
# sequence the FSEQ show became. One run each, wall time and the largest
# resident set as /usr/bin/time reports them.
#
#   bash bench/seq_bench.sh [GGX_SEQ] [FRAMES]
#
# GGX_SEQ defaults to build/ggx-seq; FRAMES (1000000) makes a shorter show
# for a quick look. Needs zstd and python3 with python3-pil (tools/prepare.sh).
set -euo pipefail

seq_program=$(realpath "${1:-build/ggx-seq}")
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

"$python" -c "print('MERRY CHRISTMAS AND A HAPPY NEW YEAR ' * 54)" > text.txt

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
measure "text, $(wc -c < text.txt) characters at 24 px" "$seq_program" text --file text.txt -o text.seq
measure "info on the fseq show's sequence" "$seq_program" info show.seq
