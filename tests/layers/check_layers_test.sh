#!/usr/bin/env bash
# The layer check itself: it passes on this tree, and fails, naming the fault,
# on each kind of fault planted in a copy of it.
set -euo pipefail
source_root=$1
check="$source_root/tools/check-layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fresh_copy() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree/docs"
  cp "$source_root/docs/architecture.md" "$scratch/tree/docs/"
  cp -r "$source_root/src" "$source_root/apps" "$scratch/tree/"
}

failures=0
# expect_fault DESCRIPTION EXPECTED-TEXT: the check must fail and say the text.
expect_fault() {
  local output
  if output=$(bash "$check" "$scratch/tree" 2>&1); then
    echo "FAIL: $1: the check passed"
    failures=$((failures + 1))
  elif ! grep -qF -- "$2" <<<"$output"; then
    echo "FAIL: $1: expected \"$2\", got: $output"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

fresh_copy
if ! bash "$check" "$scratch/tree" >/dev/null; then
  echo "FAIL: the check fails on the tree as it is"
  failures=$((failures + 1))
fi

fresh_copy
mkdir "$scratch/tree/src/gadgets"
expect_fault "a folder the table does not name" "src/gadgets/ is not a layer"

fresh_copy
mkdir "$scratch/tree/apps/ggx-extra"
expect_fault "a program the table does not name" "apps/ggx-extra/ is not a program"

fresh_copy
printf '#include "interp/run.h"\n' >>"$scratch/tree/src/link/display.cpp"
expect_fault "an include that reaches up" 'the link layer includes "interp/run.h" from the interp layer above it'

fresh_copy
printf '#include "imports/fseq_reader.h"\n' >>"$scratch/tree/src/interp/run.cpp"
expect_fault "the driver reaching for the imports" 'the interp layer includes "imports/fseq_reader.h"'

fresh_copy
printf '#include <zstd.h>\n' >>"$scratch/tree/apps/ggx/main.cpp"
expect_fault "an import library in ggx" "an import library outside src/imports/"

echo "$failures failed"
((failures == 0))
