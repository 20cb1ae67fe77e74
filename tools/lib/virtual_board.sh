# Sourced by the tools/ scripts that play on the virtual board: ggx-board in
# the background with a pixbox.dat naming its port, and its end.

board_pid=

# start_board PROGRAM WORK_DIR OUTPUT OPTION...: starts ggx-board (PROGRAM) in
# the background, writing WORK_DIR/pixbox.dat, with its standard output to
# OUTPUT, and waits until that file is there (the board writes it under another
# name and renames it, so once there it is whole). Fails, saying why, otherwise.
start_board() {
  local program=$1 work=$2 output=$3
  shift 3
  "$program" --write-config "$work" "$@" >"$output" &
  board_pid=$!
  for _ in $(seq 100); do
    [ -f "$work/pixbox.dat" ] && return 0
    kill -0 "$board_pid" 2>/dev/null || { echo "ggx-board did not start" >&2; return 1; }
    sleep 0.05
  done
  echo "ggx-board wrote no pixbox.dat" >&2
  return 1
}

# wait_board: waits for a board that ends by itself (--idle-exit).
wait_board() {
  [ -z "$board_pid" ] || wait "$board_pid" 2>/dev/null || true
  board_pid=
}

# stop_board: asks a board still running to stop (it then restores the
# terminal) and waits for it; for the scripts' exit traps.
stop_board() {
  if [ -n "$board_pid" ] && kill -0 "$board_pid" 2>/dev/null; then
    kill -TERM "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
  board_pid=
}
