#!/usr/bin/env bash
# Fuzzing: builds every fuzz target with clang as a libFuzzer program under
# AddressSanitizer and UndefinedBehaviorSanitizer (into build-fuzz/), then runs
# each one in turn, starting from its seed corpus in fuzz/corpus/<name>/ and
# the inputs earlier runs found. Installs clang and its runtime libraries when
# they are missing. Inputs that crash, hang, leak or break a check are kept in
# build-fuzz/fuzz-artifacts/<name>/; new inputs the fuzzer finds go to
# build-fuzz/fuzz-found/<name>/ (the seed corpus is left as it is).
#
# Usage: tools/fuzz.sh [seconds-per-target] [target...]
#        tools/fuzz.sh --campaign [minutes-per-target] [target...]
#   seconds-per-target  default 60; the run stops at the first failure
#   --campaign          a long run: default 10 minutes per target; a target
#                       that fails is started again (from what it has found)
#                       until its time is up, and a table of every target's
#                       inputs, speed, coverage, new inputs and failures ends
#                       the run (also kept in build-fuzz/fuzz-campaign.md)
#   target              number_reader settings field_reader sequence script fseq gif
#                       text e131 artnet ddp setup port_name key_sequence board_stream png
#                       (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

campaign=0
if [ "${1:-}" = --campaign ]; then
  campaign=1
  shift
  minutes=${1:-10}
  [[ $minutes =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "fuzz: minutes per target: a number" >&2; exit 2; }
  seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
else
  seconds=${1:-60}
fi
shift || true
all_targets=(number_reader settings field_reader sequence script fseq gif text e131 artnet ddp
             setup port_name key_sequence board_stream png web)
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")

# Longest input per target: enough for lines past the 4096-character field
# limit where fields matter, short where they do not.
declare -A max_len=([number_reader]=256 [settings]=1024 [field_reader]=16384
                    [sequence]=16384 [script]=8192 [fseq]=16384 [gif]=16384 [text]=8192
                    [e131]=4096 [artnet]=4096 [ddp]=4096 [setup]=512 [port_name]=64
                    [key_sequence]=256 [board_stream]=4096 [png]=16384 [web]=512)

# Memory bounds tighter than the default, for targets whose code promises one:
# text draws a picture of at most 96 x 1000000 pixels, one byte each.
declare -A memory_limits=([text]="-malloc_limit_mb=128 -rss_limit_mb=1024")

packages=(cmake ninja-build clang libclang-rt-14-dev pkg-config libpng-dev libcli11-dev libasio-dev
          libboost-dev nlohmann-json3-dev)
source tools/lib/packages.sh
ensure_packages "${packages[@]}" "${import_packages[@]}"

# Absolute paths: a target may work in a folder of its own while it runs.
root=$(pwd)
build=$root/build-fuzz
# Every library is built with coverage for the fuzzer (fuzzer-no-link) and the
# sanitizers (GGX_SANITIZE); the targets alone link libFuzzer's main.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DGGX_SANITIZE=ON -DGGX_FUZZ=ON -DGGX_TESTS=OFF -DGGX_WERROR=ON >/dev/null
programs=()
for t in "${targets[@]}"; do programs+=("ggx_${t}_fuzz"); done
cmake --build "$build" -j 2 --target "${programs[@]}"

# run_target TARGET SECONDS LOG: one libFuzzer run; its status is the fuzzer's.
run_target() {
  local t=$1 found="$build/fuzz-found/$1" artifacts="$build/fuzz-artifacts/$1" dict=() memory
  mkdir -p "$found" "$artifacts"
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
  read -r -a memory <<<"${memory_limits[$t]:--rss_limit_mb=2048}"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/ggx_${t}_fuzz" -max_total_time="$2" -timeout=10 "${memory[@]}" \
    -max_len="${max_len[$t]}" -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$artifacts/" "$found" "$root/fuzz/corpus/$t" >"$3" 2>&1
}

# final_stat NAME LOG: a final statistic of a run ("" when the run printed none).
final_stat() { sed -n "s/^stat::$1: *//p" "$2" | tail -1; }

# show_failure LOG: the lines that say what broke.
show_failure() {
  grep -m 5 -E "ERROR|fuzz check failed|runtime error|Test unit written" "$1" | sed 's/^/   /' || true
}

failed=()
if ((!campaign)); then
  for t in "${targets[@]}"; do
    log="$build/fuzz-$t.log"
    echo "== $t: ${seconds}s (log: ${log#$root/})"
    if run_target "$t" "$seconds" "$log"; then
      echo "   ok: $(final_stat number_of_executed_units "$log") inputs," \
           "$(final_stat new_units_added "$log") new (build-fuzz/fuzz-found/$t holds $(ls "$build/fuzz-found/$t" | wc -l))"
    else
      failed+=("$t")
      echo "   FAILED: see ${log#$root/} and build-fuzz/fuzz-artifacts/$t/"
      show_failure "$log"
    fi
  done
  if ((${#failed[@]})); then
    echo "fuzz: FAILED: ${failed[*]} (of ${#targets[@]} targets, ${seconds}s each)"
    exit 1
  fi
  echo "fuzz: ${#targets[@]} targets ran ${seconds}s each: no crash, hang, leak or failed check"
  exit 0
fi

# The campaign: each target for its whole time, started again after a failure
# (at most 5 times), its figures summed over the runs.
summary="$build/fuzz-campaign.md"
rows=()
for t in "${targets[@]}"; do
  echo "== $t: $minutes min (logs: build-fuzz/fuzz-$t.campaign*.log)"
  rm -f "$build/fuzz-$t".campaign*.log
  mkdir -p "$build/fuzz-found/$t"
  corpus_before=$(ls "$build/fuzz-found/$t" | wc -l)
  inputs=0 new=0 failures=0 run=0 cov=? ft=?
  start=$SECONDS
  while true; do
    left=$((seconds - (SECONDS - start)))
    ((left > 0)) || break
    run=$((run + 1))
    log="$build/fuzz-$t.campaign$run.log"
    if ! run_target "$t" "$left" "$log"; then
      failures=$((failures + 1))
      echo "   failure $failures: see ${log#$root/}"
      show_failure "$log"
    fi
    ran=$(final_stat number_of_executed_units "$log")
    # Without final figures, the last progress line counts the inputs.
    [ -n "$ran" ] || ran=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
    added=$(final_stat new_units_added "$log")
    inputs=$((inputs + ${ran:-0}))
    new=$((new + ${added:-0}))
    # Coverage and features as the fuzzer last reported them.
    line=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -1 || true)
    if [ -n "$line" ]; then
      cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$line")
      ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$line")
    fi
    ((failures < 5)) || break
    # A run that printed no figures did not get going: starting it again would not help.
    [ -n "$ran" ] || break
  done
  elapsed=$((SECONDS - start))
  rate=$((inputs / (elapsed > 0 ? elapsed : 1)))
  corpus_after=$(ls "$build/fuzz-found/$t" | wc -l)
  result="no failure"
  ((failures == 0)) || { result="$failures failed (build-fuzz/fuzz-artifacts/$t/)"; failed+=("$t"); }
  echo "   $inputs inputs in ${elapsed}s ($rate/s), cov $cov, ft $ft, $new new" \
       "(found corpus $corpus_before -> $corpus_after), $result"
  rows+=("| \`$t\` | $inputs | $rate | $cov | $ft | $new | $result |")
done

{
  echo "| target | inputs | inputs/s | coverage (edges) | features | new inputs | result |"
  echo "|---|---:|---:|---:|---:|---:|---|"
  printf '%s\n' "${rows[@]}"
} >"$summary"
echo
echo "fuzz campaign, $minutes min per target (also in ${summary#$root/}):"
cat "$summary"
if ((${#failed[@]})); then
  echo "fuzz: FAILED: ${failed[*]} (of ${#targets[@]} targets)"
  exit 1
fi
echo "fuzz: campaign of ${#targets[@]} targets: no crash, hang, leak or failed check"
