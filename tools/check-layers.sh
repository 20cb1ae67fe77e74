#!/usr/bin/env bash
# The layering, checked: every folder under src/ is one layer, and a file in a
# layer includes headers of its own layer and of the layers below it, never of
# one above. The order of the layers is the table "Layers and what each may
# use" in docs/architecture.md, lowest first, so the document and the check
# cannot disagree. A folder under src/ that the table does not name fails, and
# so does a program folder under apps/ that the programs' table does not name.
# The import libraries (zstd, zlib, giflib, FreeType, libpng) are included only
# under src/imports/ (libpng also under src/pictures/), and, given the built ggx, the check sees that it loads
# none of them.
#
# Usage: tools/check-layers.sh [source-root] [built-ggx]   (default: this checkout)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
ggx_binary=${2:-}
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
# The programs' rows: "| `ggx` | `apps/ggx/` | ..." gives the folder "ggx".
mapfile -t programs < <(awk '
  /^## / { inside = ($0 ~ /^## Layers and what each may use/) }
  inside && /^\| `[a-z-]+` \| `apps\// { split($0, cell, "`"); sub(/^apps\//, "", cell[4]); sub(/\/$/, "", cell[4]); print cell[4] }
' docs/architecture.md)

declare -A rank=()
for i in "${!layers[@]}"; do
  rank[${layers[$i]}]=$i
done
declare -A known_program=()
for program in "${programs[@]}"; do
  known_program[$program]=1
done

status=0
for dir in src/*/; do
  layer=$(basename "$dir")
  if [[ -z ${rank[$layer]+set} ]]; then
    echo "check-layers: src/$layer/ is not a layer in docs/architecture.md" >&2
    status=1
  fi
done
for dir in apps/*/; do
  [[ -d $dir ]] || continue
  program=$(basename "$dir")
  if [[ -z ${known_program[$program]+set} ]]; then
    echo "check-layers: apps/$program/ is not a program in docs/architecture.md" >&2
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

# The import libraries' headers, anywhere in the product outside src/imports/
# (libpng also in src/pictures/, which draws the display as a PNG).
import_headers='zstd\.h|zlib\.h|gif_lib\.h|ft2build\.h|png\.h'
while IFS= read -r hit; do
  echo "$hit: an import library outside src/imports/" >&2
  status=1
done < <(grep -rnE --include='*.h' --include='*.cpp' \
           "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($import_headers)>" src apps |
         grep -v '^src/imports/' | grep -vE '^src/pictures/[^:]*:[0-9]+:.*<png\.h>' || true)

if [[ -n $ggx_binary ]]; then
  if ! needed=$(readelf -d "$ggx_binary" 2>/dev/null | grep -F '(NEEDED)'); then
    needed=""
  fi
  if grep -qE 'lib(zstd|z|gif|freetype|png[0-9]*)\.so' <<<"$needed"; then
    echo "check-layers: $ggx_binary loads an import library:" >&2
    grep -E 'lib(zstd|z|gif|freetype|png[0-9]*)\.so' <<<"$needed" >&2
    status=1
  fi
fi

if ((status == 0)); then
  echo "check-layers: ${#layers[@]} layers (${layers[*]}), ${#programs[@]} programs" \
       "(${programs[*]}), no include reaches up"
fi
exit "$status"
