#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks of .clang-tidy over the source
# files of src/ and apps/, two at a time, using the compile commands of a configured build
# (build/, or the folder given as $1). Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
packages=(clang-tidy)
source tools/lib/packages.sh
ensure_packages "${packages[@]}"

# The files of src/ and apps/ this build compiles (the other platform's are not in it).
python3 -c '
import json, sys
for entry in json.load(open(sys.argv[1] + "/compile_commands.json")):
    if entry["file"].startswith((sys.argv[2] + "/src/", sys.argv[2] + "/apps/")): print(entry["file"])' \
  "$build" "$PWD" | sort -u |
  xargs -P2 -n4 clang-tidy -p "$build" --quiet 2>&1 |
  { grep -v '^[0-9]* warnings\? generated\.$' || true; }
