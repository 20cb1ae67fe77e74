#!/usr/bin/env bash
# The commands the README and the guides show, run as a reader would run them:
# every fenced block opened with "```sh runnable" in README.md and docs/*.md
# runs in bash (-e, -u, pipefail) in a fresh home folder of its own, with the
# build's programs first on PATH, no standard input and a minute at most.
# Blocks that need panels, a second terminal or root are not marked runnable.
#
# usage: runnable_blocks_test.sh SOURCE_ROOT BUILD_DIR
set -uo pipefail
source_root=$1
build_dir=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

blocks=0
failures=0
for page in "$source_root"/README.md "$source_root"/docs/*.md; do
  # One file per block: BLOCKDIR/<n>.sh, with the page and line it came from.
  awk -v out="$scratch/blocks" -v page="${page#"$source_root"/}" '
    /^```sh runnable[[:space:]]*$/ { inside = 1; n++; file = sprintf("%s.%03d.sh", out, n);
                                     printf "# %s:%d\n", page, NR > file; next }
    inside && /^```/ { inside = 0; close(file); next }
    inside { print > file }
  ' "$page"
  for block in "$scratch"/blocks.*.sh; do
    [ -e "$block" ] || continue
    blocks=$((blocks + 1))
    where=$(head -n 1 "$block" | cut -c3-)
    home="$scratch/home.$blocks"
    mkdir -p "$home"
    if output=$(cd "$home" && HOME="$home" PATH="$build_dir:$PATH" \
                timeout 60 bash -euo pipefail "$block" </dev/null 2>&1); then
      echo "ok: $where"
    else
      echo "FAIL: $where"
      sed 's/^/    /' <<<"$output"
      failures=$((failures + 1))
    fi
    rm -f "$block"
  done
done

if ((blocks == 0)); then
  echo "no runnable block found"
  exit 1
fi
echo "$((blocks - failures)) passed, $failures failed"
((failures == 0))
