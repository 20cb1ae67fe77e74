#!/usr/bin/env bash
# Installs what building ggx needs (Debian packages) and builds it into
# build/ (or the folder given as $1). Safe to run again: it installs only what
# is missing and rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
shift || true

# python3-pil writes GIF animations for the tests, an encoder nobody here wrote.
# libsystemd-dev: ggx-live tells systemd it is ready and alive; iproute2: the
# live tests make network namespaces and veth pairs with ip. libboost-dev and
# nlohmann-json3-dev (headers only): ggx-live's status page speaks HTTP through
# Boost.Beast and writes its JSON through nlohmann-json.
packages=(cmake ninja-build g++ pkg-config python3 libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
          libsdl2-dev libasio-dev libcli11-dev libsystemd-dev iproute2 dpkg-dev file faketime lintian
          python3-pil libboost-dev nlohmann-json3-dev chromium)
# chromium: the status page's tests read it in a real browser. node and npm run the
# npm packages those tests and the live tests fetch into the build folder; a
# node that brought its own npm (as NodeSource's does) keeps it, and Debian's
# npm, which would pull Debian's node beside it, is left out.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
source tools/lib/packages.sh
ensure_packages "${packages[@]}" "${import_packages[@]}"

# The tests and benchmarks are named on: a folder the demo made has them off.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGGX_WERROR=ON \
  -DGGX_TESTS=ON -DGGX_BENCH=ON "$@" >/dev/null
cmake --build "$build_dir"
