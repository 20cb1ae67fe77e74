#!/usr/bin/env bash
# The ARM builds for Raspberry Pis and other ARM boards: arm64 (64-bit
# Raspberry Pi OS, Pi 3, 4 and 5) or armhf (32-bit Raspberry Pi OS, Pi 2 and
# later). Installs what is missing (Debian's cross compilers, qemu-user, the
# target's libraries as :arm64 or :armhf packages), cross-builds every program
# and the tests into build-arm64/ or build-armhf/ (or the folder given) and
# runs the tests there under qemu-user. Safe to run again: it installs only
# what is missing and rebuilds only what changed.
#
# usage: tools/cross.sh arm64|armhf [BUILD_DIR] [-- CTEST_ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-}
case $arch in
  arm64 | armhf) ;;
  *)
    echo "usage: tools/cross.sh arm64|armhf [BUILD_DIR] [-- CTEST_ARGS...]" >&2
    exit 2
    ;;
esac
shift
build_dir=build-$arch
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  build_dir=$1
  shift
fi
[ "${1:-}" != "--" ] || shift

source tools/lib/cross_packages.sh
ensure_cross_packages "$arch" "${cross_test_packages[@]}"

echo "== cross-build for $arch =="
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$arch.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGGX_WERROR=ON -DGGX_BENCH=OFF >/dev/null
cmake --build "$build_dir"

echo "== tests under qemu-user ($arch) =="
ctest --test-dir "$build_dir" --output-on-failure --timeout 900 "$@"
