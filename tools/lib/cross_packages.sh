# Sourced by the tools/ scripts that build for ARM (tools/cross.sh,
# tools/package.sh --arch): installs Debian's cross compilers and the target's
# libraries from Debian's multiarch packages.
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

# What the cross-built tests need besides: GoogleTest for the target, qemu-user
# to run it, and on the build machine python3-pil and faketime, which the
# tests start themselves.
cross_test_packages=(libgtest-dev libgmock-dev qemu-user python3 python3-pil faketime)

# ensure_cross_packages arm64|armhf PACKAGE...: adds the target architecture
# to dpkg's list when it is not there yet, then installs what is missing of
# the cross compilers, the libraries every build needs (libpng, asio, CLI11,
# libsystemd, the imports' libraries, and for ggx-live's status page Boost.Beast
# and nlohmann-json) and the packages given. Libraries ("...-dev") are taken for
# the target; asio, CLI11, Boost.Beast and nlohmann-json are headers only, the
# build machine's serve every architecture. Without CLI11 the companion tools are
# not built, and without libsystemd ggx-live cannot tell its service's
# systemd that it started.
ensure_cross_packages() {
  local arch=$1
  shift
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "Adding the $arch architecture to dpkg"
    # ensure_packages updates the package lists before it installs.
    "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
  fi
  # The target's C++ runtime as well: the cross compiler's own copy (in
  # /usr/<triple>) is not where the target's loader looks, so the tests under
  # qemu-user need libstdc++6:<arch>, and dpkg-shlibdeps reads the package's
  # dependency on it from there. No -dev package brings it.
  local wanted=(cmake ninja-build pkg-config dpkg-dev file "crossbuild-essential-$arch"
                libasio-dev libcli11-dev libboost-dev nlohmann-json3-dev
                "libstdc++6:$arch" "libgcc-s1:$arch") p
  for p in libpng-dev libsystemd-dev "${import_packages[@]}" "$@"; do
    case $p in
      *-dev) wanted+=("$p:$arch") ;;
      *) wanted+=("$p") ;;
    esac
  done
  PACKAGE_NO_RECOMMENDS=1 ensure_packages "${wanted[@]}"
}
