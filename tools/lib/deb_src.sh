# Sourced by the tools/ scripts that build a library from Debian's source
# package: makes apt know the source packages of the archive it already
# installs from, then fetches and unpacks one.
source "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

# ensure_deb_src: adds a deb-src entry beside every deb entry of Debian's own
# archive (deb.debian.org, security.debian.org) that has none, in the format
# this machine uses (deb822 .sources files or one-line sources.list), and
# updates the package lists when it added one. Runs again without changing
# anything. No other archive is added: the sources come from the same signed
# archive as the binary packages.
ensure_deb_src() {
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  local added=false file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    grep -q 'debian\.org' "$file" || continue
    local with_src=/etc/apt/sources.list.d/ggx-deb-src-$(basename "$file")
    [ -f "$with_src" ] && continue
    # Each stanza of Debian's archive that lists deb and not deb-src, again
    # as deb-src alone.
    local stanzas
    stanzas=$(awk -v RS= -v ORS='\n\n' '
      /debian\.org/ && /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && !/Types:[^\n]*deb-src/ {
        sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file")
    [ -n "$stanzas" ] || continue
    printf '# The source packages of %s, for the cross-built libraries.\n%s' \
      "$file" "$stanzas" | "${sudo_cmd[@]}" tee "$with_src" >/dev/null
    added=true
  done
  if [ -f /etc/apt/sources.list ]; then
    local line
    while read -r line; do
      local src="deb-src ${line#deb }"
      grep -qxF "$src" /etc/apt/sources.list || {
        echo "$src" | "${sudo_cmd[@]}" tee -a /etc/apt/sources.list >/dev/null
        added=true
      }
    done < <(grep -E '^deb [^#]*debian\.org' /etc/apt/sources.list || true)
  fi
  if $added; then
    echo "Added deb-src entries for Debian's archive; updating the package lists"
    "${sudo_cmd[@]}" apt-get update -qq >>"${PACKAGE_LOG:-/dev/null}" 2>&1
  elif [ -z "$(apt-cache showsrc zlib 2>/dev/null)" ]; then
    # The entries are there, but their lists were never fetched.
    "${sudo_cmd[@]}" apt-get update -qq >>"${PACKAGE_LOG:-/dev/null}" 2>&1
  fi
}

# fetch_source SOURCE_PACKAGE VERSION FOLDER: unpacks that version of the
# source package (Debian's patches applied) into FOLDER/SOURCE_PACKAGE-VERSION
# unless it is there already, and prints that folder. apt checks the
# archive's signature and dpkg-source the files' checksums.
fetch_source() {
  local package=$1 version=$2 folder=$3
  local tree=$folder/$package-$version
  if [ ! -f "$tree/.unpacked" ]; then
    rm -rf "$tree" "$folder/download-$package"
    mkdir -p "$folder/download-$package"
    (cd "$folder/download-$package" &&
       apt-get source --download-only -qq "$package=$version" >>"${PACKAGE_LOG:-/dev/null}" 2>&1) ||
      { echo "could not fetch the source of $package $version" >&2; return 1; }
    dpkg-source -x "$folder/download-$package/${package}_${version#*:}.dsc" "$tree" \
      >>"${PACKAGE_LOG:-/dev/null}" 2>&1 ||
      { echo "could not unpack the source of $package $version" >&2; return 1; }
    # dpkg-source leaves the upstream tarballs beside the tree; they are not needed again.
    rm -rf "$folder/download-$package" "$folder/${package}_"*.orig*.tar.*
    touch "$tree/.unpacked"
  fi
  echo "$tree"
}

# source_version_like BINARY_PACKAGE: the version of BINARY_PACKAGE's source
# package to build, so that the cross-built library is the one the Linux
# build links: the source of the installed package, or of the candidate when
# it is not installed. When the archive no longer holds that source (a newer
# update replaced it), the newest it holds, with a note that the Linux
# package is older.
source_version_like() {
  local binary=$1 source version
  source=$(apt-cache show "$binary" | sed -n 's/^Source: \([^ ]*\).*/\1/p' | head -n 1)
  source=${source:-$binary}
  # The build machine's own architecture: with the ARM builds' packages beside
  # it, a name alone answers for every architecture installed.
  version=$(dpkg-query -W -f='${source:Version}\n' "$binary:$(dpkg --print-architecture)" \
    2>/dev/null | head -n 1 || true)
  if [ -z "$version" ]; then
    version=$(dpkg-query -W -f='${source:Version}\n' "$binary" 2>/dev/null | head -n 1 || true)
  fi
  local available
  available=$(apt-cache showsrc "$source" | sed -n 's/^Version: //p')
  if [ -z "$version" ]; then
    version=$(apt-cache policy "$binary" | sed -n 's/^ *Candidate: //p')
  fi
  if ! grep -qxF "$version" <<<"$available"; then
    local newest=
    while read -r v; do
      if [ -z "$newest" ] || dpkg --compare-versions "$v" gt "$newest"; then newest=$v; fi
    done <<<"$available"
    echo "note: the archive holds $source $newest, not $version (installed as $binary);" \
      "apt-get install --only-upgrade $binary brings the Linux build level" >&2
    version=$newest
  fi
  echo "$source $version"
}
