#!/usr/bin/env bash
# Builds the Debian package from the build folder and takes it apart: its
# name, its control fields, its files, and its dependencies, which must be
# exactly the packages that own the shared libraries its programs link.
#
# usage: deb_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION
# Exit status 77 (skipped) when the Debian tools are missing.
set -euo pipefail

cpack=$1
build=$2
source=$3
version=$4

for tool in dpkg dpkg-deb dpkg-shlibdeps file ldd readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing (Debian: apt-get install dpkg-dev file)"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ggx-deb-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }

arch=$(dpkg --print-architecture)
deb=$work/out/ggx_${version}_${arch}.deb
[ -f "$deb" ] || fail "no ggx_${version}_${arch}.deb; cpack made: $(ls "$work/out")"

# --- Control fields ------------------------------------------------------------

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = ggx ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# --- Files -----------------------------------------------------------------------

dpkg-deb -c "$deb" >"$work/contents"
# Every entry belongs to root and lies under /usr.
awk '$2 != "root/root" { print }' "$work/contents" | grep . &&
  fail "entries not owned by root/root (above)"
awk '{ print $6 }' "$work/contents" | grep -v -e '^\./$' -e '^\./usr/' &&
  fail "entries outside /usr (above)"

expected=(./usr/bin/ggx ./usr/bin/ggx-board ./usr/bin/ggx-seq ./usr/bin/ggx-live
          ./usr/lib/systemd/system/ggx-live.service
          ./usr/share/doc/ggx/README.md ./usr/share/doc/ggx/docs/protocol.md
          ./usr/share/doc/ggx/docs/wiring.md ./usr/share/doc/ggx/docs/images/board.png
          ./usr/share/doc/ggx/copyright ./usr/share/doc/ggx/changelog.gz
          ./usr/share/doc/ggx/examples/README.md)
for page in ggx ggx-board ggx-seq ggx-live; do expected+=("./usr/share/man/man1/$page.1.gz"); done
for example in "$source"/examples/*.seq; do
  expected+=("./usr/share/doc/ggx/examples/$(basename "$example")")
done
for entry in "${expected[@]}"; do
  grep -q " ${entry}\$" "$work/contents" || fail "the package lacks $entry"
done
for program in ggx ggx-board ggx-seq ggx-live; do
  grep -q "^-rwxr-xr-x .* ./usr/bin/$program\$" "$work/contents" ||
    fail "./usr/bin/$program is not an executable file"
done

# --- Dependencies -------------------------------------------------------------------

# The libraries the packaged programs name (their NEEDED entries, not what
# those libraries pull in), found where this machine loads them from: the
# packages that own them are the dependencies.
dpkg-deb -x "$deb" "$work/root"
owner() {
  local path=$1 found
  for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
    if found=$(dpkg -S "$candidate" 2>/dev/null); then
      echo "${found%%:*}"
      return
    fi
  done
  fail "no installed package owns $path"
}
needed=$(for program in ggx ggx-board ggx-seq ggx-live; do
  binary=$work/root/usr/bin/$program
  ldd "$binary" >"$work/ldd"
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v so="$soname" '$1 == so && $2 == "=>" { print $3 }' "$work/ldd")
    [ -n "$path" ] || fail "$program: $soname is not found on this machine"
    owner "$path"
  done
done | sort -u)

depends=$(field Depends)
[ -n "$depends" ] || fail "the package declares no dependencies"
declared=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *(.*//; s/ *$//' | sort -u)
[ "$declared" = "$needed" ] ||
  fail "Depends: $depends
  the programs link libraries of: $(echo $needed)"
grep -qx libc6 <<<"$declared" || fail "libc6 is missing from Depends: $depends"

# --- Lintian -------------------------------------------------------------------------

# Debian's own check of the package: no errors (warnings and notes are shown).
if command -v lintian >/dev/null; then
  status=0
  lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>&1 || status=$?
  cat "$work/lintian"
  # Status 1 is "tags found", 2 and up a lintian that could not run.
  [ "$status" -le 1 ] || fail "lintian could not check the package (status $status)"
  if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors (above)"; fi
else
  echo "note: lintian is not installed (tools/prepare.sh installs it); not checked"
fi

echo "$(basename "$deb"): Depends: $depends"
