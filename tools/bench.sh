#!/usr/bin/env bash
# The benchmarks: builds ggx in Release into build-bench/ (installing what is
# missing, as tools/prepare.sh does), runs the Google Benchmarks of the
# decoding path, then ggx-bench, which measures the program itself and prints
# every figure against its target with PASS or FAIL. The data (sequence files
# of 10 and 100 MB, the base64 payload) is made in a temporary folder and
# removed at the end. Takes about ten minutes; not part of CI, whose shared
# machine would make the timing figures meaningless.
#
# Usage: tools/bench.sh [--OPTION VALUE...] [PART...]
#   parts: micro throughput pacing idle startup import retry instructions live live-peer
#   (all when none is named); instructions counts instructions under valgrind's callgrind
#   (tools/instructions.py: the export against base64 -d, ggx-seq fseq against zstd -d,
#   a ggx-live picture) in the Release build and in a portable one (-DGGX_PORTABLE=ON,
#   the paths ARM takes) built into build-bench-portable/;
#   live runs every part of ggx-live-bench (latency lag cpu sources flood settle
#   page-lag page-cpu; build-bench/ggx-live-bench --help), page-cpu with the
#   status page open in /usr/bin/chromium when it is installed; live-peer
#   counts instructions and system calls per packet of ggx-live and of olad on
#   the same stream (bench/live_peer_bench.sh; root only, skipped otherwise);
#   options go to ggx-bench (see build-bench/ggx-bench --help), for example
#   --realtime or --runs 9, or --line-baud 57600 to pace the reads of the
#   pacing runs by a 57600 baud line (by default they read as fast as ggx
#   writes; each figure says which). Exit status: 0 when every target holds, 1 when
#   one is missed, 2 when a run failed.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-bench
parts=()
options=()
while (($#)); do
  case $1 in
    --realtime) options+=("$1") ;;
    --*) options+=("$1" "${2:?$1 needs a value}"); shift ;;
    *) parts+=("$1") ;;
  esac
  shift
done

data=$(mktemp -d "${TMPDIR:-/tmp}/ggx-bench.XXXXXX")
trap 'rm -rf "$data"' EXIT

# Built as the package is (tools/package.sh): Release at -O2, whose figures
# are the ones users get. Two compile jobs at most: the benchmarks share the
# machine.
echo "== building ggx (Release) into $build_dir =="
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
if ! tools/prepare.sh "$build_dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS= -DGGX_TESTS=OFF -DGGX_BENCH=ON \
  >"$data/build.log" 2>&1; then
  tail -40 "$data/build.log"
  exit 2
fi

wants() {
  ((${#parts[@]} == 0)) && return 0
  local part
  for part in "${parts[@]}"; do [[ $part == "$1" ]] && return 0; done
  return 1
}

if wants micro; then
  echo "== Google Benchmark: field reader, group decoder, frame reader (medians of 5) =="
  "$build_dir"/ggx_micro_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_display_aggregates_only=true 2>&1 | grep -E '^(Benchmark|-|BM_.*_median)'
  echo
fi

system_parts=()
for part in throughput pacing idle startup import retry; do
  wants "$part" && system_parts+=("$part")
done
status=0
if ((${#system_parts[@]})); then
  echo "== ggx-bench: the program against its targets =="
  "$build_dir"/ggx-bench --ggx "$PWD/$build_dir/ggx" --dir "$data" ${options[@]+"${options[@]}"} \
    "${system_parts[@]}" || status=$?
fi
if wants instructions; then
  echo "== instructions (callgrind): export, ggx-seq fseq, ggx-live pictures and frames sent; Release and portable =="
  for tool in valgrind zstd base64; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install valgrind zstd)"; exit 2; }
  done
  if ! tools/prepare.sh build-bench-portable -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS= -DGGX_TESTS=OFF -DGGX_BENCH=ON \
    -DGGX_PORTABLE=ON >"$data/build-portable.log" 2>&1; then
    tail -40 "$data/build-portable.log"
    exit 2
  fi
  python3 tools/instructions.py --parts export,fseq,picture,frames "$build_dir" build-bench-portable ||
    status=1
fi
if wants live; then
  echo "== ggx-live-bench: ggx-live between a loopback sender and the line =="
  if [ -x "$build_dir/ggx-live-bench" ]; then
    "$build_dir"/ggx-live-bench --live "$PWD/$build_dir/ggx-live" || status=$?
  else
    echo "ggx-live-bench was not built (Asio missing?)"
    status=2
  fi
fi
if wants live-peer; then
  echo "== ggx-live against olad: instructions and system calls per E1.31 packet =="
  if [ "$(id -u)" -eq 0 ]; then
    bench/live_peer_bench.sh "$build_dir" || status=$(( $? > status ? $? : status ))
  else
    echo "skipped: it makes a network namespace, which needs root"
  fi
fi
exit "$status"
