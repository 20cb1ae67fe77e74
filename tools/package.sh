#!/usr/bin/env bash
# Makes the packages a user installs. By default a Release build in build-pkg/
# (or the folder given) and the Debian package ggx_<version>_<arch>.deb, whose
# dependencies dpkg-shlibdeps reads off the programs. With --windows, a
# MinGW-w64 cross build in build-pkg-win/ (or the folder given) and the zip
# ggx-<version>-win64.zip. Installs the Debian packages it needs when they are
# missing, and prints the path of the package it made on the last line.
#
# usage: tools/package.sh [--windows] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

windows=false
if [ "${1:-}" = "--windows" ]; then
  windows=true
  shift
fi

if $windows; then
  build_dir=${1:-build-pkg-win}
  packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libasio-dev libcli11-dev)
  generator=ZIP
  configure=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake")
  if [ ! -f cmake/mingw-w64.cmake ]; then
    echo "package: cmake/mingw-w64.cmake is missing; the Windows build is not set up" >&2
    exit 1
  fi
else
  build_dir=${1:-build-pkg}
  # SDL2 and libpng are optional for the build but belong in the package:
  # without them ggx has no preview window and the tools no PNG support.
  packages=(cmake ninja-build g++ pkg-config libpng-dev libsdl2-dev libasio-dev libcli11-dev dpkg-dev file)
  generator=DEB
  configure=()
fi

source tools/lib/packages.sh
# The Debian package holds the companion tools, and so their imports.
if [ "$generator" = DEB ]; then packages+=("${import_packages[@]}"); fi
ensure_packages "${packages[@]}"

# Tests and benchmarks are not packaged, so they are not built. -O2, as Debian
# builds its packages: at -O3 GCC 12 gives a false -Wrestrict alarm inside
# std::string, which -Werror turns into a failed build.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DGGX_WERROR=ON -DGGX_TESTS=OFF -DGGX_BENCH=OFF "${configure[@]}" >/dev/null
cmake --build "$build_dir"

out=$(cd "$build_dir" && pwd)/packages
cpack -G "$generator" --config "$build_dir/CPackConfig.cmake" -B "$out" >"$build_dir/cpack.log" 2>&1 ||
  { cat "$build_dir/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"

if $windows; then
  package=$(ls -t "$out"/ggx-*-win64.zip | head -n 1)
else
  package=$(ls -t "$out"/ggx_*.deb | head -n 1)
  echo "Depends: $(dpkg-deb -f "$package" Depends)"
fi
echo "$package"
