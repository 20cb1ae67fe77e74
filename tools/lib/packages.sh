# Sourced by the tools/ scripts: installs the Debian packages they need.

# What ggx-seq's imports build on: zstd and zlib for FSEQ blocks, giflib for
# GIF animations, FreeType and the DejaVu fonts for text. Every script that
# builds the companion tools installs them.
import_packages=(libzstd-dev zlib1g-dev libgif-dev libfreetype-dev fonts-dejavu-core)

# ensure_packages PACKAGE...: installs those not yet installed, with apt-get
# (through sudo when not root). Any output of apt-get goes to $PACKAGE_LOG when
# it is set, otherwise nowhere; PACKAGE_NO_RECOMMENDS=1 leaves out recommended
# packages. Fails when the install fails.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  local log=${PACKAGE_LOG:-/dev/null}
  "${sudo_cmd[@]}" apt-get update -qq >>"$log" 2>&1
  local options=(-y -qq)
  [ "${PACKAGE_NO_RECOMMENDS:-0}" = 1 ] && options+=(--no-install-recommends)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install "${options[@]}" "${missing[@]}" \
    >>"$log" 2>&1 || { echo "could not install ${missing[*]}" >&2; return 1; }
}
