#!/usr/bin/env bash
# ggx-live against olad (Debian's ola) on the same E1.31 stream: instructions
# and system calls per packet, side by side, with the goals.
#
# usage: bench/live_peer_bench.sh [BUILD_DIR]   (default build-bench; run by
#        tools/bench.sh live-peer)
#   GGX_PEER_SHORT, GGX_PEER_LONG: the runs' frames (120 and 360);
#   GGX_PEER_KEEP=DIR: the callgrind, strace and perf outputs are kept in DIR, for
#   callgrind_annotate
#
# Needs root: it makes a network namespace of its own (removed at the end), so
# that olad's and ggx-live's ports are nobody else's, and olad, which refuses
# to run as root, is started as the ola package's user. Installs ola,
# valgrind, strace, perf and iproute2 when they are missing. About 100 seconds.
#
# Each peer is run six times on the stream of bench/e131_stream.py (six
# universes of 512 channels, one source, 40 frames a second, every frame
# another picture): twice under valgrind's callgrind, which counts the
# instructions of every thread, twice under perf stat, which counts the system
# calls of every thread in the kernel without slowing them, and twice under
# strace -f -c for the calls by name (strace slows every call, which could
# flatter a program that reads what has queued up in one call: its total is
# printed beside perf's). The runs of a pair differ only in their
# length (SHORT and LONG frames); the difference of their counts over the
# difference of the packets received leaves start-up and shutdown out.
#
# ggx-live's port is a virtual board (ggx-board) at the panels' 57600 baud,
# the line of real panels. ggx-live paces its frames by its own model of that
# line, so about 45 % of the frames go out whatever the board's speed (a
# board at --baud 0 gave the same count within 0.1 %); every packet pays for
# its share of the pictures built and of the frames sent. olad has the E1.31 plugin alone (every other plugin disabled), six
# input ports patched to universes 1-6 and no output port and no client: for
# each packet it parses the layers, checks the source and sequence, merges the
# channels into its universe and would hand them to the ports and clients,
# which are none. That is the least a receiving node does, so the comparison
# favours olad. It runs with --no-http and --no-register-with-dns-sd: with no
# Avahi daemon its DNS-SD client tries the system bus again and again (about
# seven connects a packet here), which is no part of receiving.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib/packages.sh
source tools/lib/virtual_board.sh

build=${1:-build-bench}
short=${GGX_PEER_SHORT:-120}
long=${GGX_PEER_LONG:-360}
address=10.77.0.1
port=5568
tail_seconds=1

if [ "$(id -u)" -ne 0 ]; then
  echo "live-peer needs root (a network namespace of its own)" >&2
  exit 2
fi
for program in ggx-live ggx-board; do
  [ -x "$build/$program" ] || { echo "no $build/$program" >&2; exit 2; }
done
ensure_packages ola valgrind strace linux-perf iproute2 python3

work=$(mktemp -d "${TMPDIR:-/tmp}/ggx-peer.XXXXXX")
chmod 755 "$work" # olad, not root, reads its settings in it
namespace=ggx-peer-bench-$$
peer_pid=

stop_peer() {
  [ -n "$peer_pid" ] || return 0
  # Under strace or perf the peer is their child: it is asked, they then end.
  local child
  child=$(pgrep -P "$peer_pid" -x "${1:-x}" 2>/dev/null || true)
  kill -TERM "${child:-$peer_pid}" 2>/dev/null || true
  for _ in $(seq 600); do
    kill -0 "$peer_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$peer_pid" 2>/dev/null || true
  wait "$peer_pid" 2>/dev/null || true
  peer_pid=
}

# shellcheck disable=SC2317 # run by the trap
cleanup() {
  if [ -n "${GGX_PEER_KEEP:-}" ] && [ -d "$work/out" ]; then
    mkdir -p "$GGX_PEER_KEEP"
    cp "$work"/out/* "$GGX_PEER_KEEP"/ 2>/dev/null || true
  fi
  stop_peer
  stop_board
  # Anything still in the namespace was started here.
  local left
  for left in $(ip netns pids "$namespace" 2>/dev/null); do kill -KILL "$left" 2>/dev/null || true; done
  ip netns delete "$namespace" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 2' INT TERM

# The namespace: loopback and a veth pair, both ends here, so that olad's
# E1.31 plugin finds an interface that is not loopback (it will not use lo).
ip netns add "$namespace"
# (Not for programs in the background: $! would be a subshell's, not theirs.)
in_ns() { ip netns exec "$namespace" "$@"; }
ip -n "$namespace" link set lo up
ip -n "$namespace" link add ggx0 type veth peer name ggx1
ip -n "$namespace" addr add "$address/24" dev ggx0
ip -n "$namespace" link set ggx0 up
ip -n "$namespace" link set ggx1 up

# udp_counters: datagrams delivered to sockets and those dropped for a full
# receive buffer, in the namespace so far.
udp_counters() {
  in_ns cat /proc/net/snmp | awk '/^Udp:/ { if (!seen) { for (i = 1; i <= NF; i++) name[i] = $i; seen = 1 }
    else for (i = 1; i <= NF; i++) { if (name[i] == "InDatagrams") d = $i; if (name[i] == "RcvbufErrors") e = $i } }
    END { print d, e }'
}

wait_listening() {
  for _ in $(seq 1200); do
    [ -n "$(in_ns ss -Hlun "sport = :$port")" ] && { sleep 1; return 0; }
    kill -0 "$peer_pid" 2>/dev/null || { echo "$1 ended before it listened" >&2; return 1; }
    sleep 0.1
  done
  echo "$1 did not listen within 120 s" >&2
  return 1
}

# olad's settings: one run writes every plugin's file, then all but E1.31 are
# disabled and its six input ports patched (olad keeps patches in
# ola-port.conf; 11 is the E1.31 plugin, 1 its one device).
olad_user=olad
id "$olad_user" >/dev/null 2>&1 || olad_user=nobody
ola_settings=$work/ola
mkdir "$ola_settings"
chown "$olad_user" "$ola_settings"
mkdir -m 1777 "$work/out"
# run_olad [TOOL...]: olad as $olad_user, under TOOL. strace and perf stay
# root, so that they may trace olad wherever tracing is restricted; valgrind becomes olad
# and so runs as that user, writing where it may ($work/out).
run_olad() {
  local outer=() inner=()
  case ${1:-} in
    strace | perf) outer=("$@") ;;
    ?*) inner=("$@") ;;
  esac
  ip netns exec "$namespace" "${outer[@]}" setpriv --reuid="$olad_user" \
    --regid="$(id -g "$olad_user")" --clear-groups "${inner[@]}" olad -c "$ola_settings" --no-http --no-register-with-dns-sd -l 1 >>"$work/olad.log" 2>&1 &
  peer_pid=$!
}
run_olad
wait_listening olad
# Its settings are written by a thread of their own, a little later.
for _ in $(seq 100); do
  [ -s "$ola_settings/ola-e131.conf" ] && [ -s "$ola_settings/ola-usbserial.conf" ] && break
  sleep 0.1
done
sleep 1
stop_peer
[ -s "$ola_settings/ola-e131.conf" ] || { echo "olad wrote no settings" >&2; exit 2; }
for file in "$ola_settings"/ola-*.conf; do
  case $file in */ola-server.conf | */ola-e131.conf | */ola-port.conf | */ola-universe.conf) ;;
    *) sed -i 's/^enabled = true/enabled = false/' "$file" ;;
  esac
done
sed -i 's/^input_ports = .*/input_ports = 6/; s/^output_ports = .*/output_ports = 0/' \
  "$ola_settings/ola-e131.conf"
for universe in 1 2 3 4 5 6; do echo "11-1-I-$((universe - 1)) = $universe"; done \
  >"$ola_settings/ola-port.conf"
chown -R "$olad_user" "$ola_settings"

# measure PEER TOOL FRAMES: one run; its packets received and dropped go to
# packets[] and dropped[], the tool's output to $work/PEER-TOOL-FRAMES.out.
measure() {
  local peer=$1 tool=$2 frames=$3 out=$work/out/$1-$2-$3.out wrap=()
  case $tool in
    callgrind) wrap=(valgrind --tool=callgrind --callgrind-out-file="$out") ;;
    strace) wrap=(strace -f -c -o "$out") ;;
    perf) wrap=(perf stat -x ',' -e raw_syscalls:sys_enter -o "$out" --) ;;
  esac
  if [ "$peer" = ggx-live ]; then
    local folder=$work/board-$tool-$frames
    mkdir "$folder"
    start_board "$PWD/$build/ggx-board" "$folder" "$folder/board.out" --no-render
    ip netns exec "$namespace" "${wrap[@]}" "$PWD/$build/ggx-live" --config "$folder/pixbox.dat" --protocols e131 \
      --e131-port "$port" >"$work/$peer-$tool-$frames.log" 2>&1 &
    peer_pid=$!
  else
    run_olad "${wrap[@]}"
  fi
  wait_listening "$peer"
  local before after before_in before_lost after_in after_lost
  before=$(udp_counters)
  in_ns timeout 120 python3 bench/e131_stream.py "$address" "$port" "$frames"
  sleep "$tail_seconds"
  after=$(udp_counters)
  if [ "$peer" = ggx-live ]; then stop_peer ggx-live; else stop_peer olad; fi
  stop_board
  read -r before_in before_lost <<<"$before"
  read -r after_in after_lost <<<"$after"
  packets[$peer-$tool-$frames]=$((after_in - before_in))
  dropped[$peer-$tool-$frames]=$((after_lost - before_lost))
}

# Totals of a callgrind, strace -c or perf stat output: "instructions", "CALL
# COUNT" lines, "CALLS".
instructions() { awk '/^(summary|totals):/ { print $2; exit }' "$1"; }
perf_calls() { awk -F , '$3 ~ /raw_syscalls:sys_enter/ { print $1; exit }' "$1"; }
syscalls() {
  awk '$1 ~ /^[0-9.]+$/ && $4 ~ /^[0-9]+$/ { print $NF, $4 }' "$1"
}

declare -A packets dropped
for peer in ggx-live olad; do
  for tool in callgrind perf strace; do
    for frames in "$short" "$long"; do
      echo "  $peer under $tool, $frames frames" >&2
      measure "$peer" "$tool" "$frames"
    done
  done
done

sent_short=$((short * 6)) sent_long=$((long * 6))
echo
echo "one E1.31 source, 6 universes of 512 channels, 40 frames a second;"
echo "runs of $short and $long frames ($sent_short and $sent_long packets sent); packets received, callgrind, perf, strace runs:"
for peer in ggx-live olad; do
  line="  $peer:"
  for tool in callgrind perf strace; do
    for frames in "$short" "$long"; do
      line+=" ${packets[$peer-$tool-$frames]}"
      ((${dropped[$peer-$tool-$frames]})) && line+=" (${dropped[$peer-$tool-$frames]} dropped)"
    done
  done
  echo "$line"
done
for tool in callgrind perf strace; do
  for frames in "$short" "$long"; do
    said=$(grep -h '^stopped:' "$work/ggx-live-$tool-$frames.log" || echo "no summary")
    echo "  ggx-live under $tool, $frames frames, $said"
  done
done

for peer in ggx-live olad; do
  for tool in callgrind perf strace; do
    if ((packets[$peer-$tool-$long] <= packets[$peer-$tool-$short])); then
      echo "$peer under $tool received no more packets in the longer run" >&2
      exit 2
    fi
  done
done
per_packet() { # per_packet PEER TOOL VALUE_SHORT VALUE_LONG
  awk -v a="$3" -v b="$4" -v p="${packets[$1-$2-$short]}" -v q="${packets[$1-$2-$long]}" \
    'BEGIN { printf "%.2f", (b - a) / (q - p) }'
}
declare -A cost calls traced
for peer in ggx-live olad; do
  cost[$peer]=$(per_packet "$peer" callgrind \
    "$(instructions "$work/out/$peer-callgrind-$short.out")" "$(instructions "$work/out/$peer-callgrind-$long.out")")
  calls[$peer]=$(per_packet "$peer" perf \
    "$(perf_calls "$work/out/$peer-perf-$short.out")" "$(perf_calls "$work/out/$peer-perf-$long.out")")
  traced[$peer]=$(per_packet "$peer" strace \
    "$(syscalls "$work/out/$peer-strace-$short.out" | awk '$1 == "total" { print $2 }')" \
    "$(syscalls "$work/out/$peer-strace-$long.out" | awk '$1 == "total" { print $2 }')")
done

verdict() { awk -v v="$1" -v b="$2" 'BEGIN { print (v <= b ? "PASS" : "FAIL") }'; }
status=0
row() { # row FIGURE GGX OLAD RATIO GOAL VERDICT
  printf '%-32s %12s %12s %8s   %-24s %s\n' "$@"
  [ "$6" = FAIL ] && status=1
  return 0
}
ratio=$(awk -v a="${cost[ggx-live]}" -v b="${cost[olad]}" 'BEGIN { printf "%.2f", a / b }')
call_ratio=$(awk -v a="${calls[ggx-live]}" -v b="${calls[olad]}" 'BEGIN { printf "%.2f", a / b }')
instruction_verdict=$(verdict "${cost[ggx-live]}" 10000)
[ "$(verdict "${cost[ggx-live]}" "${cost[olad]}")" = PASS ] || instruction_verdict=FAIL
echo
row "per packet" ggx-live olad ratio goal ""
row "instructions" "$(printf "%.0f" "${cost[ggx-live]}")" "$(printf "%.0f" "${cost[olad]}")" \
  "$ratio" "<= 10000 and < olad" "$instruction_verdict"
row "system calls" "${calls[ggx-live]}" "${calls[olad]}" "$call_ratio" "<= 2" \
  "$(verdict "${calls[ggx-live]}" 2)"
row "  the same under strace" "${traced[ggx-live]}" "${traced[olad]}" "" "" ""
echo
echo "system calls per packet by call, under strace (at least 0.01):"
for peer in ggx-live olad; do
  join <(syscalls "$work/out/$peer-strace-$short.out" | sort) <(syscalls "$work/out/$peer-strace-$long.out" | sort) -a 2 -e 0 -o 0,1.2,2.2 |
    awk -v p="${packets[$peer-strace-$short]}" -v q="${packets[$peer-strace-$long]}" -v peer="$peer" \
      '$1 != "total" { v = ($3 - $2) / (q - p); if (v >= 0.005) printf "  %s %s %.2f\n", peer, $1, v }' |
    sort -k3 -nr
done
exit "$status"
