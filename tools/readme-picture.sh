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
board_pid=
finish() {
  if [ -n "$board_pid" ] && kill -0 "$board_pid" 2>/dev/null; then
    kill -TERM "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

"$build_dir/ggx-board" --write-config "$work" --no-render --snapshot "$work/board.png" --scale 6 \
  --idle-exit 1 >/dev/null &
board_pid=$!
for _ in $(seq 100); do
  [ -f "$work/pixbox.dat" ] && break
  sleep 0.05
done
[ -f "$work/pixbox.dat" ] || { echo "readme-picture: ggx-board wrote no pixbox.dat" >&2; exit 1; }
(cd "$work" && timeout 60 "$build_dir/ggx" "$repo/examples/panels.seq" '#FRM' </dev/null >/dev/null)
wait "$board_pid"
board_pid=
mkdir -p "$(dirname "$picture")"
cp "$work/board.png" "$picture"
echo "readme-picture: $picture"
