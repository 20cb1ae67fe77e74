#!/usr/bin/env bash
# The Windows build, tested under Wine. Installs what is missing (Debian
# packages: MinGW-w64, Wine, the GoogleTest sources), cross-builds zstd,
# giflib, libpng and FreeType from Debian's source packages into
# build-win/_mingw/ (or that folder of the one given as $1; kept for the next
# run), cross-builds ggx.exe, ggx-seq.exe, ggx-live.exe and the unit tests,
# sets up a throwaway Wine prefix there, runs each test program once under
# Wine, runs the end-to-end tests of ggx.exe and ggx-live.exe
# (tests/windows/e2e.py) and those of ggx-seq.exe against a Linux ggx-seq
# built beside them (tests/windows/seq_e2e.py), and closes with
# "N passed, N failed". Exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-win}
[[ $build = /* ]] || build=$root/$build
mkdir -p "$build"
log=$build/windows-test.log
: >"$log"

source tools/lib/mingw_libraries.sh
# Besides the cross build's: the Linux ggx-seq that ggx-seq.exe is held to
# (g++ and the imports' libraries), and what seq_e2e.py makes its inputs
# with (python3-pil for GIF and PNG, zstd for an FSEQ's blocks).
packages=(cmake ninja-build python3 googletest g++-mingw-w64-x86-64-posix wine wine64 libasio-dev libcli11-dev libboost-dev nlohmann-json3-dev
          "${mingw_library_packages[@]}" g++ libpng-dev "${import_packages[@]}" python3-pil zstd)
PACKAGE_LOG=$log PACKAGE_NO_RECOMMENDS=1 ensure_packages "${packages[@]}"
jobs=${GGX_JOBS:-6}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

echo "== MinGW libraries from Debian's sources =="
started=$SECONDS
PACKAGE_LOG=$log GGX_JOBS=$jobs build_mingw_libraries "$build/_mingw" "$root/cmake/mingw-w64.cmake"
echo "libraries ready in $((SECONDS - started)) s"

echo "== cross-build (MinGW-w64) =="
# GoogleTest for the target system, from Debian's source package; built once.
gtest=$build/_googletest
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/install" "${launcher[@]}" >>"$log"
  cmake --build "$gtest/build" -j"$jobs" >>"$log"
  cmake --install "$gtest/build" >>"$log"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DGGX_WERROR=ON -DGTest_DIR="$gtest/install/lib/cmake/GTest" \
  -DGGX_MINGW_PREFIX="$build/_mingw/prefix" "${launcher[@]}" >>"$log"
# -k 0: a program that does not build fails alone; the others still run.
if ! cmake --build "$build" -j"$jobs" -- -k 0 >"$build/build.log" 2>&1; then
  grep -E -A8 '^FAILED|error:' "$build/build.log" | head -60 || true
fi
# The Linux ggx-seq, from the same sources, for seq_e2e.py to compare with.
linux=$build/_linux
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DGGX_WERROR=ON -DGGX_TESTS=OFF -DGGX_BENCH=OFF "${launcher[@]}" >>"$log"
if ! cmake --build "$linux" -j"$jobs" --target ggx-seq >"$linux/build.log" 2>&1; then
  grep -E -A8 '^FAILED|error:' "$linux/build.log" | head -60 || true
fi

echo "== Wine =="
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: their installers would want to download.
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -k >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# The prefix's own processes (the server, its services) are started here with
# their output to the log: started by a test, they would inherit its pipes
# and hold them open after the test ended.
wineboot -i </dev/null >>"$log" 2>&1
# The null display driver: windows are made and drawn off screen, so the
# preview window works without an X display.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >>"$log" 2>&1
wineserver -w
wineserver -p >>"$log" 2>&1
wineboot </dev/null >>"$log" 2>&1

passed=0
failed=0
echo "== unit tests under Wine =="
programs=$(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p')
for program in $programs; do
  out=$build/$program.out
  if [ ! -f "$build/$program.exe" ]; then
    echo "FAIL $program: not built (see $build/build.log)"
    failed=$((failed + 1))
    continue
  fi
  status=0
  timeout 600 wine "$build/$program.exe" --gtest_brief=1 >"$out" 2>&1 </dev/null || status=$?
  ok=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$out")
  bad=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) test.*/\1/p' "$out")
  ok=${ok:-0}
  bad=${bad:-0}
  # A program that crashed or hung, without a failed test of its own.
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then bad=1; fi
  passed=$((passed + ok))
  failed=$((failed + bad))
  echo "$program: $ok passed, $bad failed"
  if [ "$bad" -ne 0 ]; then tail -n 60 "$out"; fi
done

# Runs a script of tests that ends with "NAME: N passed, M failed" and adds
# its counts; a script that ends without that line counts as one failure.
run_script() {
  local name=$1
  shift
  local out=$build/$name.out
  "$@" </dev/null 2>&1 | tee "$out" || true
  local summary
  summary=$(sed -n "s/^$name: \\([0-9]*\\) passed, \\([0-9]*\\) failed\$/\\1 \\2/p" "$out")
  if [ -n "$summary" ]; then
    read -r ok bad <<<"$summary"
  else
    ok=0
    bad=1
  fi
  passed=$((passed + ok))
  failed=$((failed + bad))
}

echo "== end-to-end tests of ggx.exe under Wine =="
run_script e2e python3 tests/windows/e2e.py "$build"

echo "== ggx-seq.exe under Wine against the Linux ggx-seq =="
run_script seq-e2e /usr/bin/python3 tests/windows/seq_e2e.py "$build" "$linux/ggx-seq"

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
