#!/usr/bin/env bash
# Makes the README's picture, docs/images/board.png: the virtual board's own
# PNG snapshot of the display after ggx has played examples/panels.seq on it.
# Uses the programs of a build folder (build/ unless given).
#
# usage: tools/readme-picture.sh [BUILD_DIR]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$repo/build}" && pwd)
picture=$repo/docs/images/board.png
work=$(mktemp -d "${TMPDIR:-/tmp}/ggx-picture.XXXXXX")
source "$repo/tools/lib/virtual_board.sh"
finish() {
  stop_board
  rm -rf "$work"
}
trap finish EXIT

start_board "$build_dir/ggx-board" "$work" /dev/null --no-render --snapshot "$work/board.png" \
  --scale 6 --idle-exit 1 || exit 1
(cd "$work" && timeout 60 "$build_dir/ggx" "$repo/examples/panels.seq" '#FRM' </dev/null >/dev/null)
wait_board
mkdir -p "$(dirname "$picture")"
cp "$work/board.png" "$picture"
echo "readme-picture: $picture"
