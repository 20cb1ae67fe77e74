# Sourced by the scripts that cross-build for Windows (tools/windows-test.sh,
# tools/package.sh --windows): builds the libraries of ggx-seq's imports and
# of ggx-live's picture for MinGW-w64, as static libraries, from Debian's
# source packages. Debian has no MinGW builds of them; zlib it has
# (libz-mingw-w64-dev), so that one is taken as it is.
source "$(dirname "${BASH_SOURCE[0]}")/deb_src.sh"

# The Debian packages the libraries are built with, besides the sources.
mingw_library_packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
                        dpkg-dev make cmake ninja-build pkg-config ccache)

# build_mingw_libraries FOLDER TOOLCHAIN_FILE: builds zstd (its decoder),
# giflib, libpng and FreeType into FOLDER/prefix, from the versions of the
# source packages the Linux build's -dev packages come from. A prefix built
# from the same versions is kept as it is: the second run costs seconds. The
# compilers go through ccache, so a prefix built again after a clean costs
# little more. Progress goes to $PACKAGE_LOG.
build_mingw_libraries() {
  local folder toolchain=$2
  folder=$(mkdir -p "$1" && cd "$1" && pwd)
  local prefix=$folder/prefix sources=$folder/sources work=$folder/build
  # Absolute, as the steps below change folders.
  local log=${PACKAGE_LOG:-/dev/null}
  [[ $log = /* ]] || log=$PWD/$log
  local PACKAGE_LOG=$log
  local triple=x86_64-w64-mingw32
  local jobs=${GGX_JOBS:-6}

  ensure_deb_src
  local versions=() binary
  for binary in libzstd-dev libgif-dev libpng-dev libfreetype-dev; do
    versions+=("$(source_version_like "$binary")")
  done
  local stamp
  stamp=$(printf '%s\n' "${versions[@]}" "recipe 3")
  if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then
    return 0
  fi
  echo "Building the MinGW libraries from Debian's sources: ${versions[*]}"
  rm -rf "$prefix" "$work"
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$sources" "$work"

  local cc="ccache $triple-gcc-posix" ar=$triple-ar ranlib=$triple-ranlib
  local tree source version
  local cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
                      -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_INSTALL_PREFIX="$prefix"
                      -DBUILD_SHARED_LIBS=OFF)

  # zstd: the library's decoder alone, which is all an FSEQ's blocks need.
  read -r source version <<<"${versions[0]}"
  tree=$(fetch_source "$source" "$version" "$sources") || return 1
  cp -a "$tree/lib" "$work/zstd"
  make -C "$work/zstd" -j"$jobs" libzstd.a CC="$cc" AR="$ar" \
    ZSTD_LIB_COMPRESSION=0 ZSTD_LIB_DICTBUILDER=0 ZSTD_LIB_DEPRECATED=0 ZSTD_LEGACY_SUPPORT=0 \
    >>"$log" 2>&1 || { echo "zstd did not build (see $log)" >&2; return 1; }
  cp "$work/zstd/libzstd.a" "$prefix/lib/"
  cp "$work/zstd/zstd.h" "$work/zstd/zstd_errors.h" "$prefix/include/"
  local zstd_version=${version%%+*}
  cat >"$prefix/lib/pkgconfig/libzstd.pc" <<EOF
prefix=$prefix
Name: zstd
Description: fast lossless compression algorithm library (decoder)
Version: ${zstd_version#*:}
Libs: -L\${prefix}/lib -lzstd
Cflags: -I\${prefix}/include
EOF

  # giflib: the library alone, none of its programs.
  read -r source version <<<"${versions[1]}"
  tree=$(fetch_source "$source" "$version" "$sources") || return 1
  cp -a "$tree" "$work/giflib"
  make -C "$work/giflib" -j"$jobs" libgif.a CC="$cc" AR="$ar" OFLAGS=-O2 >>"$log" 2>&1 ||
    { echo "giflib did not build (see $log)" >&2; return 1; }
  cp "$work/giflib/libgif.a" "$prefix/lib/"
  cp "$work/giflib/gif_lib.h" "$prefix/include/"

  # libpng, on MinGW's zlib; neither its programs nor its tests.
  read -r source version <<<"${versions[2]}"
  tree=$(fetch_source "$source" "$version" "$sources") || return 1
  cmake -S "$tree" -B "$work/libpng" "${cmake_common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON \
    -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -Dld-version-script=OFF >>"$log" 2>&1 &&
    cmake --build "$work/libpng" -j"$jobs" >>"$log" 2>&1 &&
    cmake --install "$work/libpng" >>"$log" 2>&1 ||
    { echo "libpng did not build (see $log)" >&2; return 1; }

  # FreeType on MinGW's zlib, as Debian builds it, and without its other
  # optional libraries, which a TrueType font does not need (its own copy of
  # zlib would clash with zlib's when a program links both).
  read -r source version <<<"${versions[3]}"
  tree=$(fetch_source "$source" "$version" "$sources") || return 1
  cmake -S "$tree" -B "$work/freetype" "${cmake_common[@]}" -DFT_REQUIRE_ZLIB=TRUE \
    -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE -DFT_DISABLE_HARFBUZZ=TRUE \
    -DFT_DISABLE_BROTLI=TRUE >>"$log" 2>&1 &&
    cmake --build "$work/freetype" -j"$jobs" >>"$log" 2>&1 &&
    cmake --install "$work/freetype" >>"$log" 2>&1 ||
    { echo "FreeType did not build (see $log)" >&2; return 1; }

  # What the libraries' own builds leave beside them that could be found in
  # place of the static libraries: none should be.
  rm -f "$prefix"/lib/*.dll.a
  # The licences of what the programs link statically, for the zip: each
  # source package's copyright file, zlib's and the MinGW-w64 runtime's
  # (winpthreads) as Debian ships them.
  mkdir -p "$prefix/share/licenses"
  local name
  for name in zstd giflib libpng freetype; do
    case $name in
      zstd) read -r source version <<<"${versions[0]}" ;;
      giflib) read -r source version <<<"${versions[1]}" ;;
      libpng) read -r source version <<<"${versions[2]}" ;;
      freetype) read -r source version <<<"${versions[3]}" ;;
    esac
    cp "$sources/$source-$version/debian/copyright" "$prefix/share/licenses/$name.txt"
  done
  cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/share/licenses/zlib.txt"
  cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$prefix/share/licenses/mingw-w64.txt"
  rm -rf "$work"
  echo "$stamp" >"$prefix/.built"
}
