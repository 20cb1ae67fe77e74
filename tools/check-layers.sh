#!/usr/bin/env bash
# The layering, checked: every folder under src/ is one layer, and a file in a
# layer includes headers of its own layer and of the layers below it, never of
# one above. The order of the layers is the table "Layers and what each may
# use" in docs/architecture.md, lowest first, so the document and the check
# cannot disagree. A folder under src/ that the table does not name fails too.
#
# Usage: tools/check-layers.sh [source-root]   (default: this checkout)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

# The table's rows, in order: "| `config/` | ..." gives the layer "config".
mapfile -t layers < <(awk '
  /^## / { inside = ($0 ~ /^## Layers and what each may use/) }
  inside && /^\| `[a-z_]+\/`/ { split($0, cell, "`"); sub(/\/$/, "", cell[2]); print cell[2] }
' docs/architecture.md)
if ((${#layers[@]} == 0)); then
  echo "check-layers: no layer table found in docs/architecture.md" >&2
  exit 1
fi

declare -A rank=()
for i in "${!layers[@]}"; do
  rank[${layers[$i]}]=$i
done

status=0
for dir in src/*/; do
  layer=$(basename "$dir")
  if [[ -z ${rank[$layer]+set} ]]; then
    echo "check-layers: src/$layer/ is not a layer in docs/architecture.md" >&2
    status=1
  fi
done

# One line per include of a layer's header: "file:line:included".
while IFS=: read -r file line included; do
  layer=${file#src/}
  layer=${layer%%/*}
  used=${included%%/*}
  [[ $included == */* && -n ${rank[$layer]+set} && -n ${rank[$used]+set} ]] || continue
  if ((rank[$used] > rank[$layer])); then
    echo "$file:$line: the $layer layer includes \"$included\" from the $used layer above it" >&2
    status=1
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' src |
         sed 's/^\([^:]*\):\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2:\3/')

if ((status == 0)); then
  echo "check-layers: ${#layers[@]} layers (${layers[*]}), no include reaches up"
fi
exit "$status"
