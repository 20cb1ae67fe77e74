#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses what was installed, as
# a user would: the programs, their man pages, the docs and the examples. The
# installed ggx starts against the installed virtual board, shows its help
# screen, and plays an installed example on the board.
#
# usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail

cmake=$1
build=$2
source=$3
version=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/ggx-install-test.XXXXXX")
board_pid=
cleanup() {
  if [ -n "$board_pid" ]; then
    kill -TERM "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }

# --- Files ---------------------------------------------------------------

doc=$prefix/share/doc/ggx
man1=$prefix/share/man/man1
for program in ggx ggx-board ggx-seq ggx-live; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
  page=$man1/$program.1.gz
  [ -f "$page" ] || page=$man1/$program.1
  [ -f "$page" ] || fail "no man page for $program in share/man/man1"
  text=$(if [[ $page == *.gz ]]; then gzip -dc "$page"; else cat "$page"; fi)
  grep -q "^\.TH .*\"ggx $version\"" <<<"$text" || fail "$page does not carry version $version"
  if grep -q '@[A-Z_]*@' <<<"$text"; then fail "$page holds an unreplaced @NAME@"; fi
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z <<<"$text" 2>&1)
    [ -z "$warnings" ] || fail "groff warns about $page: $warnings"
  fi
  if command -v man >/dev/null; then
    # man finds the page by name under the prefix, so the layout is right.
    shown=$(MANWIDTH=80 man -M "$prefix/share/man" -P cat "$program" 2>/dev/null) || true
    grep -q "^NAME" <<<"$shown" || fail "man -M PREFIX/share/man $program shows no page"
  fi
done

for file in README.md LICENSE examples/README.md $(cd "$source" && echo docs/*.md docs/images/*.png examples/*.seq); do
  installed=$doc/$file
  [ -f "$installed" ] || fail "share/doc/ggx/$file is not installed"
  cmp -s "$source/$file" "$installed" || fail "share/doc/ggx/$file differs from $file"
done

cmp -s "$source/cmake/debian/copyright" "$doc/copyright" || fail "share/doc/ggx/copyright is not installed"
changelog=$doc/changelog.gz
[ -f "$changelog" ] || changelog=$doc/changelog
[ -f "$changelog" ] || fail "share/doc/ggx/changelog.gz is not installed"
head -n 1 <(if [[ $changelog == *.gz ]]; then gzip -dc "$changelog"; else cat "$changelog"; fi) |
  grep -qF "ggx ($version)" || fail "the changelog's newest entry is not for version $version"

# --- The tools -------------------------------------------------------------

[ "$("$prefix/bin/ggx-seq" --version)" = "ggx-seq $version" ] || fail "ggx-seq --version"
[ "$("$prefix/bin/ggx-board" --version)" = "ggx-board $version" ] || fail "ggx-board --version"
[[ "$("$prefix/bin/ggx-board" --help)" == "usage: ggx-board "* ]] || fail "ggx-board --help"
[ "$("$prefix/bin/ggx-live" --version)" = "ggx-live $version" ] || fail "ggx-live --version"
[[ "$("$prefix/bin/ggx-live" --help)" == "usage: ggx-live "* ]] || fail "ggx-live --help"
unit=$prefix/lib/systemd/system/ggx-live.service
[ -f "$unit" ] || fail "lib/systemd/system/ggx-live.service is not installed"
grep -qx "ExecStart=$prefix/bin/ggx-live --config /etc/ggx/pixbox.dat" "$unit" ||
  fail "the unit does not start the installed ggx-live: $(grep ExecStart "$unit")"
if command -v systemd-analyze >/dev/null; then
  # The unit names the installed binary, so it verifies against the prefix;
  # its man page is not where man looks, so that is not checked here.
  systemd-analyze verify --man=no "$unit" >"$work/verify.out" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$work/verify.out")"
  # The live guide's "systemctl edit" override, as written there, on top of the unit.
  units=$work/units
  mkdir -p "$units/ggx-live.service.d"
  cp "$unit" "$units/"
  awk '/^```ini$/ { keep = 1; next } /^```$/ { keep = 0 } keep' "$doc/docs/live.md" |
    sed "s#/usr/bin/ggx-live#$prefix/bin/ggx-live#" >"$units/ggx-live.service.d/override.conf"
  grep -q '^ExecStart=$' "$units/ggx-live.service.d/override.conf" ||
    fail "docs/live.md shows no override with an empty ExecStart= line"
  systemd-analyze verify --man=no "$units/ggx-live.service" >"$work/verify.out" 2>&1 ||
    fail "systemd-analyze verify with the live guide's override: $(cat "$work/verify.out")"
fi
"$prefix/bin/ggx-seq" info "$doc/examples/panels.seq" >"$work/info.out" ||
  fail "ggx-seq info on the installed panels.seq"
grep -q 'frames' "$work/info.out" || fail "ggx-seq info gave no frame count: $(cat "$work/info.out")"

# --- ggx on the virtual board ------------------------------------------------

run=$work/run
mkdir "$run"
# The board ends five seconds after the last byte has come down the line, which
# may be after ggx has ended: the pseudo-terminal lets ggx write ahead.
"$prefix/bin/ggx-board" --write-config "$run" --no-render --print-final --idle-exit 5 \
  >"$work/board.out" 2>&1 &
board_pid=$!
for _ in $(seq 200); do
  [ -f "$run/pixbox.dat" ] && break
  kill -0 "$board_pid" 2>/dev/null || fail "ggx-board ended at once: $(cat "$work/board.out")"
  sleep 0.05
done
[ -f "$run/pixbox.dat" ] || fail "ggx-board wrote no pixbox.dat"

# No arguments: the help screen, then the key on standard input ends the run.
status=0
(cd "$run" && printf 'x' | timeout 30 "$prefix/bin/ggx" >"$work/help.out" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "ggx with no arguments ended with status $status"
grep -q $'^PIXBOX.DAT FOUND\r$' "$work/help.out" || fail "no PIXBOX.DAT FOUND: $(cat "$work/help.out")"
grep -qF '*   GLOWGRID-X COMMAND LINE INTERFACE PROGRAM                *' "$work/help.out" ||
  fail "no help screen banner: $(cat "$work/help.out")"

# An installed example, whole frame: four frames reach the board.
status=0
(cd "$run" && timeout 30 "$prefix/bin/ggx" "$doc/examples/panels.seq" '#FRM' \
  </dev/null >"$work/play.out" 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "ggx panels.seq #FRM ended with status $status: $(cat "$work/play.out")"
grep -q 'INTERPRETING VIXEN FILE' "$work/play.out" || fail "ggx did not play: $(cat "$work/play.out")"

wait "$board_pid" || fail "ggx-board ended with status $?"
board_pid=
[ ! -f "$run/pixbox.dat" ] || fail "ggx-board left its pixbox.dat behind"
grep -q '^cadence: 4 steps' "$work/board.out" ||
  fail "the board did not see the four frames: $(cat "$work/board.out")"

echo "installed into a temporary prefix; programs, man pages, docs and examples work"
