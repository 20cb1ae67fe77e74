#!/usr/bin/env bash
# The commands the README and the guides show, run as a reader would run them:
# every fenced block opened with "```sh runnable" in README.md and docs/*.md
# runs in bash (-e, -u, pipefail) in a fresh home folder of its own, with the
# build's programs first on PATH, no standard input and a minute at most.
# Blocks that need panels, a second terminal or root are not marked runnable.
#
# What a page promises a block prints stands in the next fenced block, opened
# with "```text output" (prose may come between): the block's output, standard
# output and standard error together, must be exactly those lines, where a
# line of "..." stands for any lines at all. So a guide cannot promise an
# output the programs no longer give.
#
# usage: runnable_blocks_test.sh SOURCE_ROOT BUILD_DIR
set -uo pipefail
source_root=$1
build_dir=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# promised_output EXPECTED ACTUAL: whether ACTUAL's lines are EXPECTED's, a
# "..." line in EXPECTED matching any run of lines; says where they part.
promised_output() {
  python3 - "$1" "$2" <<'PY'
import sys
want = open(sys.argv[1], encoding="utf-8").read().splitlines()
got = [line.rstrip("\r") for line in open(sys.argv[2], encoding="utf-8", errors="replace").read().splitlines()]
# reach[g]: the promised lines so far can stand for the first g printed ones.
reach = [True] + [False] * len(got)
for line in want:
    if line == "...":
        for g in range(1, len(got) + 1):
            reach[g] = reach[g] or reach[g - 1]
    else:
        reach = [False] + [reach[g] and got[g] == line for g in range(len(got))]
if reach[len(got)]:
    sys.exit(0)
shown = set(got)
for line in want:
    if line != "..." and line not in shown:
        print("    promised, not printed: " + line)
        break
else:
    print("    the promised lines come in another order or with other lines between")
sys.exit(1)
PY
}

blocks=0
failures=0
for page in "$source_root"/README.md "$source_root"/docs/*.md; do
  # One file per block: BLOCKDIR/<n>.sh, with the page and line it came from,
  # and its promised output, if any, in BLOCKDIR/<n>.out.
  awk -v out="$scratch/blocks" -v page="${page#"$source_root"/}" '
    /^```sh runnable[[:space:]]*$/ { inside = 1; n++; file = sprintf("%s.%03d.sh", out, n);
                                     printf "# %s:%d\n", page, NR > file; awaiting = 1; next }
    /^```text output[[:space:]]*$/ && !inside && awaiting {
      promised = 1; awaiting = 0; file = sprintf("%s.%03d.out", out, n); printf "" > file; next }
    promised && /^```/ { promised = 0; close(file); next }
    promised { print > file; next }
    inside && /^```/ { inside = 0; close(file); next }
    inside { print > file; next }
    /^```/ { awaiting = 0 }
  ' "$page"
  for block in "$scratch"/blocks.*.sh; do
    [ -e "$block" ] || continue
    blocks=$((blocks + 1))
    where=$(head -n 1 "$block" | cut -c3-)
    home="$scratch/home.$blocks"
    mkdir -p "$home"
    promised="${block%.sh}.out"
    if output=$(cd "$home" && HOME="$home" PATH="$build_dir:$PATH" \
                timeout 60 bash -euo pipefail "$block" </dev/null 2>&1); then
      if [ -e "$promised" ]; then
        printf '%s\n' "$output" >"$scratch/printed"
        if verdict=$(promised_output "$promised" "$scratch/printed"); then
          echo "ok: $where (and the output it promises)"
        else
          echo "FAIL: $where prints other than the page promises"
          echo "$verdict"
          sed 's/^/    | /' "$scratch/printed"
          failures=$((failures + 1))
        fi
      else
        echo "ok: $where"
      fi
    else
      echo "FAIL: $where"
      sed 's/^/    /' <<<"$output"
      failures=$((failures + 1))
    fi
    rm -f "$block" "$promised"
  done
done

if ((blocks == 0)); then
  echo "no runnable block found"
  exit 1
fi
echo "$((blocks - failures)) passed, $failures failed"
((failures == 0))
