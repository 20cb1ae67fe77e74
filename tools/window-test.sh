#!/usr/bin/env bash
# The "#DIS" preview window end to end, on a virtual X server (Xvfb): ggx opens
# the window, keys typed into it step through a sequence frame by frame while
# the frames reach a virtual board, screenshots read back as the exact preview
# text, closing the window gives the console back, "#DIS" again makes a new
# window, Ctrl-C in it interrupts, closing it while keys are typed is always
# the Escape and the hand-back (GGX_CLOSE_ROUNDS times, 30 unless set), and
# without a display ggx goes on as a plain console. Last, the window tests
# run once more built with ThreadSanitizer (into BUILD_DIR-tsan). Installs what is missing (Debian packages), builds into
# build/ (or the folder given), leaves its screenshots in BUILD_DIR/window-test/
# and ends with the line "N passed, N failed".
#
# usage: tools/window-test.sh [BUILD_DIR]
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath -m "${1:-$repo/build}")
helper=$repo/tools/window_helper.py

packages=(xvfb xdotool imagemagick libsdl2-dev python3)
source "$repo/tools/lib/packages.sh"
ensure_packages "${packages[@]}"
"$repo/tools/prepare.sh" "$build_dir" || exit 1
if ! grep -q '^GGX_HAS_WINDOW:INTERNAL=ON' "$build_dir/CMakeCache.txt"; then
  echo "window-test: $build_dir was built without the preview window (SDL2 not found)" >&2
  exit 1
fi

# How many times the window is closed while keys are typed into it.
close_rounds=${GGX_CLOSE_ROUNDS:-30}

shots=$build_dir/window-test
rm -rf "$shots"
mkdir -p "$shots"
work=$(mktemp -d "${TMPDIR:-/tmp}/ggx-window-test.XXXXXX")
pids=()
passed=0
failed=0

finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

check() {  # check NAME COMMAND...: one result line
  if "${@:2}"; then
    echo "PASS $1"
    passed=$((passed + 1))
  else
    echo "FAIL $1"
    failed=$((failed + 1))
  fi
}

wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND succeeds
  local deadline=$((SECONDS + $1))
  until "${@:2}"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# The virtual X server picks a free display number and tells it on fd 3.
# -noreset: an X server resets when its last client leaves, refusing
# connections meanwhile, and this test has moments with no client at all.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.err" &
pids+=($!)
wait_for 10 test -s "$work/display" || { echo "window-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
unset WAYLAND_DISPLAY

"$build_dir/ggx-seq" pattern scroll --frames 3 -o "$work/show.seq" || exit 1

# A scene: a folder with the sequence and a virtual board on a pseudo-terminal
# that logs every message; pixbox.dat there names the board's port.
new_scene() {  # new_scene NAME
  scene=$work/$1
  mkdir -p "$scene"
  cp "$work/show.seq" "$scene/"
  "$build_dir/ggx-board" --write-config "$scene" --no-render --log "$scene/board.log" \
    >"$scene/board.out" 2>&1 &
  pids+=($!)
  wait_for 10 test -f "$scene/pixbox.dat" || echo "window-test: ggx-board did not start" >&2
  touch "$scene/board.log"
}

start_ggx() {  # start_ggx ARGS...: ggx in the scene, no keys on standard input
  (cd "$scene" && exec "$build_dir/ggx" "$@" </dev/null >"$scene/ggx.out" 2>"$scene/ggx.err") &
  ggx_pid=$!
  pids+=("$ggx_pid")
}

ggx_ends() {  # waits (a bounded time) for ggx to end; sets status, "hung" if it does not
  local deadline=$((SECONDS + 20))
  while kill -0 "$ggx_pid" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
  if kill -0 "$ggx_pid" 2>/dev/null; then
    kill -KILL "$ggx_pid"
    wait "$ggx_pid" 2>/dev/null
    status=hung
  else
    wait "$ggx_pid"
    status=$?
  fi
}

frames_sent() { grep -c FrameLoad "$scene/board.log"; }
frames_are() { [ "$(frames_sent)" -eq $(($1 * 4)) ]; }  # four panels, a FrameLoad each

windows() { timeout 5 xdotool search --name '^GGX preview$' 2>/dev/null; }
one_window() {
  window=$(windows)
  [ -n "$window" ] && [ "$(wc -l <<<"$window")" -eq 1 ]
}
no_window() { [ -z "$(windows)" ]; }

# Block N (1 on) of a text, or its last one: a rule of 96 dashes, the 32
# picture lines, the closing rule. A screen may have lost the top of an
# earlier preview, so the last block is found from the end.
block() {  # block FILE N|last
  tr -d '\r' <"$1" | sed 's/ *$//' | awk -v want="$2" -v rule="$(printf -- '-%.0s' $(seq 96))" '
    { line[NR] = $0 }
    $0 == rule { at[++rules] = NR }
    END {
      if (want == "last") { first = at[rules - 1]; last = at[rules] }
      else { first = at[2 * want - 1]; last = at[2 * want] }
      if (!first || !last || last - first != 33) exit
      for (i = first; i <= last; i++) print line[i]
    }'
}

screen_text() {  # screen_text SHOT: the window's picture in SHOT, its text in SHOT.txt
  timeout 5 import -window "$window" "$1" 2>/dev/null && python3 "$helper" screen "$1" >"$1.txt"
}

# The window shows preview N of the console text: shot taken until it does.
shows_preview() {  # shows_preview N SHOT
  local want
  want=$(block "$work/console.out" "$1")
  [ -n "$want" ] && screen_text "$2" && [ "$(block "$2.txt" last)" = "$want" ]
}
shows_preview_soon() { wait_for 5 shows_preview "$@"; }

same_console_text() {  # the two texts agree but for the board's port name
  diff <(sed 's#/dev/pts/[0-9]*#PORT#g' "$1") <(sed 's#/dev/pts/[0-9]*#PORT#g' "$2") >/dev/null
}

focus() { timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null; }
press() { timeout 5 xdotool key "$@"; }

echo "== preview window tests on display $DISPLAY =="

check "window unit tests under Xvfb" \
  "$build_dir/ggx_platform_tests" --gtest_filter='SdlWindow.*' --gtest_brief=1

# No display named: no window is tried, the console goes on, and its text
# (previews and all) is what the window has to show.
new_scene headless
(cd "$scene" && env -u DISPLAY timeout 20 "$build_dir/ggx" show.seq '#DIS' '#FRM' \
  </dev/null >"$work/console.out" 2>"$scene/ggx.err")
check "no display: ggx plays to the end with exit status 0" [ $? -eq 0 ]
check "no display: four previews on the console, nothing on stderr" \
  eval '[ "$(block "$work/console.out" 4 | wc -l)" -eq 34 ] && [ ! -s "$scene/ggx.err" ]'
check "no display: every frame reached the board" frames_are 3

# A display named that no server answers: the window cannot open, the console goes on.
new_scene unreachable
(cd "$scene" && DISPLAY=:$((${DISPLAY#:} + 57)) timeout 20 "$build_dir/ggx" show.seq '#DIS' '#FRM' \
  </dev/null >"$scene/ggx.out" 2>"$scene/ggx.err")
check "window cannot open: exit status 0" [ $? -eq 0 ]
check "window cannot open: the same console text, nothing on stderr" \
  eval 'same_console_text "$scene/ggx.out" "$work/console.out" && [ ! -s "$scene/ggx.err" ]'

# Stepping through the frames in the window, then closing it.
new_scene step
start_ggx show.seq '#DIS' '#FRM'
check "the window opens, one of it" wait_for 10 one_window
check "frame 1 sent, the window shows preview 1" \
  eval 'wait_for 5 frames_are 1 && shows_preview_soon 1 "$shots/frame-1.png"'
check "the window shows the console text before the preview" \
  eval '[ "$(head -n4 "$shots/frame-1.png.txt")" = "$(printf "%s\n" "COMMAND:#FRM" \
    "INTERPRETING VIXEN FILE : show.seq" "GLOWGRID File Opened OK" "Found Frame Data")" ]'
check "nothing more is sent while the preview waits for a key" eval 'sleep 0.5; frames_are 1'
focus
press space
check "a key (space) steps to frame 2" \
  eval 'wait_for 5 frames_are 2 && shows_preview_soon 2 "$shots/frame-2.png"'
press Return
check "a key (Enter) steps to frame 3" \
  eval 'wait_for 5 frames_are 3 && shows_preview_soon 3 "$shots/frame-3.png"'
python3 "$helper" close "$window"
ggx_ends
check "closing the window: ggx goes on and ends with exit status 0 (was $status)" [ "$status" = 0 ]
check "closing the window: the window is gone" no_window
check "closing the window: the console takes the text again, the last preview" \
  eval '[ "$(block "$scene/ggx.out" 1)" = "$(block "$work/console.out" 4)" ] &&
    [ "$(block "$scene/ggx.out" 2)" = "" ] && ! grep -q "COMMAND:#FRM" "$scene/ggx.out"'

# Closing the window while keys are typed into it, again and again: each
# close is the Escape and the hand-back to the terminal, never a crash.
new_scene closes
"$build_dir/ggx-seq" pattern scroll --frames 10 -o "$scene/long.seq" || exit 1
check "closing while typing, $close_rounds times: ggx goes on in the terminal each time" \
  eval '(cd "$scene" && python3 "$helper" close-while-typing "$close_rounds" board.log \
    "$build_dir/ggx" long.seq "#DIS" "#FRM" >"$scene/closes.out") ||
    { cat "$scene/closes.out"; false; }'

# "#DIS" twice: a new window in place of the first; Ctrl-C in it interrupts.
new_scene again
start_ggx show.seq '#DIS' '#DIS' '#FRM'
check "#DIS again: one window, showing preview 1" \
  eval 'wait_for 10 frames_are 1 && wait_for 5 one_window && shows_preview_soon 1 "$shots/again-1.png"'
focus
press x
check "#DIS again: a key steps to frame 2" \
  eval 'wait_for 5 frames_are 2 && shows_preview_soon 2 "$shots/again-2.png"'
press ctrl+c
ggx_ends
check "Ctrl-C in the window interrupts ggx (status $status, 130 is SIGINT)" [ "$status" = 130 ]
check "Ctrl-C in the window: the window is gone" no_window

# The keys the window gives, seen through a probe that prints each in hex.
probe_lines() { grep -cx "$1" "$work/probe.err"; }
probe_has() { [ "$(probe_lines "$1")" -ge "${2:-1}" ]; }
"$build_dir/ggx_window_probe" </dev/null >"$work/probe.out" 2>"$work/probe.err" &
probe_pid=$!
pids+=("$probe_pid")
check "probe: the window opens" eval 'wait_for 10 probe_has OPEN && wait_for 5 one_window'
focus
press a Return KP_Enter BackSpace Tab Up Down Right Left Home Delete F1 F5 ctrl+a
press Escape
expected_keys=$(printf '%s\n' OPEN 61 0d 0d 08 09 1b5b41 1b5b42 1b5b43 1b5b44 1b5b48 1b5b337e \
  1b4f50 1b5b31357e 01 1b)
check "probe: one key per press, as a terminal sends them" \
  eval 'wait_for 5 probe_has 1b && [ "$(cat "$work/probe.err")" = "$expected_keys" ]'
# The probe draws what it writes after it has read the key: shots are taken
# until the drawing is there, as for the previews.
probe_draws_escape() {
  screen_text "$shots/probe.png" && [ "$(head -n2 "$shots/probe.png.txt")" = "$(printf "READY\nESC")" ]
}
check "probe: text written while the window is open is drawn in it" \
  eval 'wait_for 5 probe_draws_escape && [ ! -s "$work/probe.out" ]'
python3 "$helper" close "$window"
check "probe: closing the window is one more Escape" wait_for 5 probe_has 1b 2
check "probe: after closing, text goes to standard output" \
  eval 'wait_for 5 grep -q ESC "$work/probe.out" && [ "$(cat "$work/probe.out")" = "$(printf "ESC\r")" ]'
check "probe: ends at the end of its input, window gone" \
  eval 'wait_for 5 eval "! kill -0 $probe_pid 2>/dev/null" && no_window'

# The window's threads once more, built with ThreadSanitizer: the window
# tests (a real SDL window on this display, the threaded window with a
# stand-in loop) must show no data race.
echo "== window tests under ThreadSanitizer =="
tsan_dir=$build_dir-tsan
if cmake -S "$repo" -B "$tsan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGGX_WERROR=ON \
    -DGGX_SANITIZE_THREAD=ON -DGGX_BENCH=OFF >"$work/tsan-configure.log" 2>&1 &&
  cmake --build "$tsan_dir" --target ggx_platform_tests >"$work/tsan-build.log" 2>&1; then
  check "window tests under ThreadSanitizer: no data race" \
    env TSAN_OPTIONS="halt_on_error=1 exitcode=66" "$tsan_dir/ggx_platform_tests" --gtest_brief=1 \
    --gtest_filter='ThreadedWindow.*:WindowKeys.*:ConsoleWindow.*:SdlWindow.*'
else
  tail -n 30 "$work/tsan-configure.log" "$work/tsan-build.log"
  check "window tests under ThreadSanitizer: built" false
fi

echo "Screenshots: $shots"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
