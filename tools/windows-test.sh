#!/usr/bin/env bash
# The Windows build, tested under Wine. Installs what is missing (Debian
# packages: MinGW-w64, Wine, the GoogleTest sources), cross-builds ggx.exe and
# the unit tests into build-win/ (or the folder given as $1), sets up a
# throwaway Wine prefix there, runs each test program once under Wine, runs
# the end-to-end tests of ggx.exe (tests/windows/e2e.py) and closes with
# "N passed, N failed". Exits non-zero when anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-win}
[[ $build = /* ]] || build=$root/$build
mkdir -p "$build"
log=$build/windows-test.log
: >"$log"

packages=(cmake ninja-build python3 googletest g++-mingw-w64-x86-64-posix wine wine64 libasio-dev libcli11-dev libboost-dev nlohmann-json3-dev)
source tools/lib/packages.sh
PACKAGE_LOG=$log PACKAGE_NO_RECOMMENDS=1 ensure_packages "${packages[@]}"

echo "== cross-build (MinGW-w64) =="
# GoogleTest for the target system, from Debian's source package; built once.
gtest=$build/_googletest
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/install" >>"$log"
  cmake --build "$gtest/build" -j2 >>"$log"
  cmake --install "$gtest/build" >>"$log"
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DGGX_WERROR=ON -DGTest_DIR="$gtest/install/lib/cmake/GTest" >>"$log"
# -k 0: a program that does not build fails alone; the others still run.
if ! cmake --build "$build" -j2 -- -k 0 >"$build/build.log" 2>&1; then
  grep -E -A8 '^FAILED|error:' "$build/build.log" | head -60 || true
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

echo "== end-to-end tests of ggx.exe under Wine =="
e2e_out=$build/e2e.out
python3 tests/windows/e2e.py "$build" </dev/null 2>&1 | tee "$e2e_out" || true
summary=$(sed -n 's/^e2e: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$e2e_out")
if [ -n "$summary" ]; then
  read -r ok bad <<<"$summary"
else
  ok=0
  bad=1
fi
passed=$((passed + ok))
failed=$((failed + bad))

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
