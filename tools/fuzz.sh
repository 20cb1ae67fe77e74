#!/usr/bin/env bash
# Fuzzing: builds every fuzz target with clang as a libFuzzer program under
# AddressSanitizer and UndefinedBehaviorSanitizer (into build-fuzz/), then runs
# each one in turn for the given number of seconds, starting from its seed
# corpus in fuzz/corpus/<name>/. Installs clang and its runtime libraries when
# they are missing. Inputs that crash, hang, leak or break a check are kept in
# build-fuzz/fuzz-artifacts/<name>/; new inputs the fuzzer finds go to
# build-fuzz/fuzz-found/<name>/ (the seed corpus is left as it is).
#
# Usage: tools/fuzz.sh [seconds-per-target] [target...]
#   seconds-per-target  default 60
#   target              number_reader settings field_reader sequence script fseq gif
#                       e131 artnet ddp
#                       (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
all_targets=(number_reader settings field_reader sequence script fseq gif e131 artnet ddp
             setup port_name key_sequence board_stream png)
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")

# Longest input per target: enough for lines past the 4096-character field
# limit where fields matter, short where they do not.
declare -A max_len=([number_reader]=256 [settings]=1024 [field_reader]=16384
                    [sequence]=16384 [script]=8192 [fseq]=16384 [gif]=16384
                    [e131]=700 [artnet]=600 [ddp]=1500 [setup]=512 [port_name]=64
                    [key_sequence]=256 [board_stream]=4096 [png]=16384)

packages=(cmake ninja-build clang libclang-rt-14-dev pkg-config)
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

failed=()
for t in "${targets[@]}"; do
  found="$build/fuzz-found/$t"
  artifacts="$build/fuzz-artifacts/$t"
  log="$build/fuzz-$t.log"
  mkdir -p "$found" "$artifacts"
  dict=()
  [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
  echo "== $t: ${seconds}s (log: ${log#$root/})"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/ggx_${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${max_len[$t]}" -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$artifacts/" "$found" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "   ok: ${runs:-?} inputs, $(ls "$found" | wc -l) new in ${found#$root/}"
  else
    failed+=("$t")
    echo "   FAILED: see ${log#$root/} and ${artifacts#$root/}/"
    grep -m 5 -E "ERROR|fuzz check failed|runtime error|Test unit written" "$log" | sed 's/^/   /' || true
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: FAILED: ${failed[*]} (of ${#targets[@]} targets, ${seconds}s each)"
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each: no crash, hang, leak or failed check"
