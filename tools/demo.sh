#!/usr/bin/env bash
# Plays a sample sequence on the virtual board: starts ggx-board on a
# pseudo-terminal, lets it write a pixbox.dat naming that terminal into a
# temporary folder, and runs ggx there, first whole-frame (#FRM), then rolling
# left (#RL). On a terminal the board draws the display live; otherwise the
# final picture is printed once. The board takes the bytes at the line's real
# speed, so what it shows is what the panels would show. A PNG snapshot of the end is left in the
# build folder. Without arguments it first installs what the two programs need
# and builds just them into build/ (tests and benchmarks are left for
# tools/prepare.sh, which turns them on in the same folder); given a build
# folder it builds nothing.
#
# usage: tools/demo.sh [BUILD_DIR]
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  # The one-command demo: install what is missing and build the two programs it
  # runs, not the hundreds of test and fuzz programs beside them.
  source "$repo/tools/lib/packages.sh"
  ensure_packages cmake ninja-build g++ pkg-config libpng-dev libcli11-dev "${import_packages[@]}"
  if [ ! -f "$repo/build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGGX_WERROR=ON \
      -DGGX_TESTS=OFF >/dev/null
  fi
  cmake --build "$repo/build" --target ggx ggx-board
fi
build_arg=${1:-$repo/build}
if ! build_dir=$(cd "$build_arg" 2>/dev/null && pwd); then
  echo "demo: no build folder $build_arg; build first: tools/prepare.sh" >&2
  exit 1
fi
for program in ggx ggx-board; do
  if [ ! -x "$build_dir/$program" ]; then
    echo "demo: $build_dir/$program is missing; build first: tools/prepare.sh" >&2
    exit 1
  fi
done

sample=$repo/examples/scroll.seq
snapshot=$build_dir/demo-snapshot.png
work=$(mktemp -d "${TMPDIR:-/tmp}/ggx-demo.XXXXXX")
source "$repo/tools/lib/virtual_board.sh"

# However the demo ends, the board is asked to stop (it then restores the
# terminal) and the temporary folder goes.
finish() {
  stop_board
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

# The board ends by itself two seconds after the last byte has come down the
# line, which can be well after ggx has ended: ggx's writes run ahead of the
# 57600 baud line by what the pseudo-terminal holds.
board_options=(--panels 4 --snapshot "$snapshot" --idle-exit 2)
if [ -t 1 ]; then
  echo "ggx demo: the virtual board shows the 96x32 display below."
  start_board "$build_dir/ggx-board" "$work" /dev/stdout "${board_options[@]}" || exit 1
else
  start_board "$build_dir/ggx-board" "$work" "$work/board.out" "${board_options[@]}" \
    --no-render --print-final || exit 1
fi

# ggx reads pixbox.dat from its current folder and needs no keys for this run;
# its console text goes to a file so that the board has the terminal.
status=0
(cd "$work" && timeout 120 "$build_dir/ggx" "$sample" '#FRM' "$sample" '#RL' \
  </dev/null >"$work/ggx.out" 2>&1) || status=$?

wait_board

if [ ! -t 1 ]; then
  tail -n +2 "$work/board.out"  # the first line is the board's port
fi
echo
echo "ggx said:"
tr -d '\r' <"$work/ggx.out" | sed 's/^/  /'
if [ "$status" -ne 0 ]; then
  echo "demo: ggx ended with status $status" >&2
  exit 1
fi
if [ -f "$snapshot" ]; then
  echo "Snapshot of the final picture: $snapshot"
fi
