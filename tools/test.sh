#!/usr/bin/env bash
# The whole test run on a fresh machine: installs what is missing, builds,
# runs every test, cross-builds for arm64 and runs its tests under qemu-user,
# then builds again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test under them.
set -euo pipefail
cd "$(dirname "$0")/.."

# Said before anything is installed, a message and never a question: .ci/run
# runs this with CI=true and no standard input.
cat <<'END'
tools/test.sh runs every test stage: about 50 minutes on a 2-core machine. Where they are
missing it installs, with apt-get (through sudo unless root), the build's packages and
Chromium (the status page's tests), clang, clang-tidy, Xvfb, xdotool and ImageMagick, MinGW-w64
and Wine (the Windows build), and the arm64 cross compilers with qemu-user, adding arm64 as a
foreign architecture. For a first look, bash tools/demo.sh is enough.
END

# Where ccache is installed, every build below goes through it (CMake reads the
# launcher from the environment when it configures a new build folder), so a
# second run on the same machine compiles only what changed.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi

echo "== build and test =="
tools/prepare.sh build
ctest --test-dir build --output-on-failure --timeout 300

echo "== static analysis (clang-tidy) =="
bash tools/tidy.sh build

echo "== portable reading and decoding (no SSE2), as on ARM =="
cmake -S . -B build-portable -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGGX_WERROR=ON \
  -DGGX_PORTABLE=ON -DGGX_BENCH=OFF >/dev/null
cmake --build build-portable --target ggx_services_tests ggx_playback_tests ggx_mapping_tests
build-portable/ggx_services_tests
build-portable/ggx_playback_tests
build-portable/ggx_mapping_tests

echo "== the demo on the virtual board =="
bash tools/demo.sh build

echo "== arm64 (Raspberry Pi) cross build, tests under qemu-user =="
# armhf is left out for time: tools/cross.sh armhf runs it the same way.
tools/cross.sh arm64

echo "== sanitizers (address, undefined) =="
tools/prepare.sh build-sanitize -DGGX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure --timeout 600

echo "== fuzzing, a short run of every target =="
# 30 s for the targets of the big readers, 20 s for the small parsers.
bash tools/fuzz.sh 30 number_reader settings field_reader sequence script fseq gif text e131 artnet ddp
bash tools/fuzz.sh 20 setup port_name key_sequence board_stream png web

echo "== preview window under a virtual X server =="
bash tools/window-test.sh build

echo "== Windows build under Wine =="
bash tools/windows-test.sh
