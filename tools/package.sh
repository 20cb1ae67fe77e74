#!/usr/bin/env bash
# Makes the packages a user installs. By default a Release build in build-pkg/
# (or the folder given) and the Debian package ggx_<version>_<arch>.deb, whose
# dependencies dpkg-shlibdeps reads off the programs. With --arch arm64 or
# --arch armhf (the default is the machine's own architecture), the package
# for a Raspberry Pi or another ARM board: a cross build (cmake/arm64.cmake,
# cmake/armhf.cmake) in build-pkg-<arch>/, its dependencies read off the
# target's libraries. With --windows, a MinGW-w64 cross build in
# build-pkg-win/ (or the folder given), on the libraries that
# tools/lib/mingw_libraries.sh builds from Debian's sources there, and the zip
# ggx-<version>-win64.zip.
# Installs the Debian packages it needs when they are missing, checks a
# Debian package with lintian when it is installed, and prints the path of
# the package it made on the last line.
#
# usage: tools/package.sh [--windows | --arch ARCH] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: tools/package.sh [--windows | --arch amd64|arm64|armhf] [BUILD_DIR]" >&2
  exit 2
}

windows=false
host_arch=$(dpkg --print-architecture 2>/dev/null || echo amd64)
arch=$host_arch
case ${1:-} in
  --windows)
    windows=true
    shift
    ;;
  --arch)
    [ $# -ge 2 ] || usage
    arch=$2
    shift 2
    ;;
  --arch=*)
    arch=${1#--arch=}
    shift
    ;;
  -*) usage ;;
esac

cross=false
if $windows; then
  build_dir=${1:-build-pkg-win}
  # fonts-dejavu-core: the font the zip carries for ggx-seq.exe text.
  packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libasio-dev libcli11-dev
            libboost-dev nlohmann-json3-dev fonts-dejavu-core)
  generator=ZIP
  configure=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake"
             -DGGX_MINGW_PREFIX="$(mkdir -p "$build_dir" && cd "$build_dir" && pwd)/_mingw/prefix")
  if [ ! -f cmake/mingw-w64.cmake ]; then
    echo "package: cmake/mingw-w64.cmake is missing; the Windows build is not set up" >&2
    exit 1
  fi
elif [ "$arch" = "$host_arch" ]; then
  build_dir=${1:-build-pkg}
  # SDL2, libpng and libsystemd are optional for the build but belong in the
  # package: without them ggx has no preview window, the tools no PNG support
  # and ggx-live's service never counts as started.
  packages=(cmake ninja-build g++ pkg-config libpng-dev libsdl2-dev libasio-dev libcli11-dev libsystemd-dev
            libboost-dev nlohmann-json3-dev dpkg-dev file)
  generator=DEB
  configure=()
else
  case $arch in
    arm64 | armhf) ;;
    *)
      echo "package: no cross build for $arch (arm64 and armhf are set up)" >&2
      exit 1
      ;;
  esac
  cross=true
  build_dir=${1:-build-pkg-$arch}
  generator=DEB
  configure=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$arch.cmake")
fi

source tools/lib/packages.sh
if $cross; then
  # The target's libraries, SDL2's headers among them (libsdl2-dev:<arch>),
  # and its libraries installed for dpkg-shlibdeps to read.
  source tools/lib/cross_packages.sh
  ensure_cross_packages "$arch" libsdl2-dev lintian
else
  # The Debian package holds the companion tools, and so their imports.
  if [ "$generator" = DEB ]; then packages+=("${import_packages[@]}"); fi
  if $windows; then
    source tools/lib/mingw_libraries.sh
    packages+=("${mingw_library_packages[@]}")
  fi
  ensure_packages "${packages[@]}"
  if $windows; then
    PACKAGE_LOG="$build_dir/libraries.log" build_mingw_libraries "$build_dir/_mingw" "$PWD/cmake/mingw-w64.cmake"
  fi
fi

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
  package=$(ls -t "$out"/ggx_*_"$arch".deb | head -n 1)
  echo "Depends: $(dpkg-deb -f "$package" Depends)"
  if command -v lintian >/dev/null; then
    # Errors fail the package; warnings are shown.
    lintian --tag-display-limit 0 "$package" | tee "$build_dir/lintian.log" || true
    if grep -q '^E: ' "$build_dir/lintian.log"; then
      echo "package: lintian reports errors (above)" >&2
      exit 1
    fi
  fi
fi
echo "$package"
