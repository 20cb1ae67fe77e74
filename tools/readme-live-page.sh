#!/usr/bin/env bash
# Makes the README's picture of ggx-live's status page, docs/images/live-page.png:
# a virtual board, ggx-live with --http, an E1.31 sender on loopback streaming
# a recognisable picture (tools/lib/e131_picture_sender.py), and the page as
# Debian's chromium shows it, 1200 pixels wide, its colours reduced to keep the
# file small. Uses the programs of a build folder (build/ unless given) and the
# node packages of tests/web/package.json, installed into it when missing.
#
# usage: tools/readme-live-page.sh [BUILD_DIR]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$repo/build}" && pwd)
picture=$repo/docs/images/live-page.png
work=$(mktemp -d "${TMPDIR:-/tmp}/ggx-live-page.XXXXXX")
source "$repo/tools/lib/virtual_board.sh"
live_pid=
sender_pid=
finish() {
  [ -z "$sender_pid" ] || kill "$sender_pid" 2>/dev/null || true
  if [ -n "$live_pid" ]; then
    kill -TERM "$live_pid" 2>/dev/null || true
    wait "$live_pid" 2>/dev/null || true
  fi
  stop_board
  rm -rf "$work"
}
trap finish EXIT

npm_dir=$build_dir/npm-web
if ! cmp -s "$repo/tests/web/package.json" "$npm_dir/package.json" ||
  [ ! -d "$npm_dir/node_modules/puppeteer-core" ]; then
  mkdir -p "$npm_dir"
  cp "$repo/tests/web/package.json" "$npm_dir/package.json"
  npm install --no-audit --no-fund --silent --prefix "$npm_dir" >/dev/null
fi

free_port() { # free_port tcp|udp: a port on loopback free when asked
  /usr/bin/python3 -c "import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM if sys.argv[1] == 'tcp' else socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
print(s.getsockname()[1])" "$1"
}
http_port=$(free_port tcp)
e131_port=$(free_port udp)

start_board "$build_dir/ggx-board" "$work" /dev/null --no-render || exit 1
(cd "$work" && exec "$build_dir/ggx-live" --listen 127.0.0.1 --protocols e131 \
  --e131-port "$e131_port" --http "127.0.0.1:$http_port" >"$work/live.log") &
live_pid=$!
for _ in $(seq 100); do
  grep -q "^status page on " "$work/live.log" && break
  kill -0 "$live_pid" 2>/dev/null || { echo "ggx-live did not start" >&2; exit 1; }
  sleep 0.05
done
/usr/bin/python3 "$repo/tools/lib/e131_picture_sender.py" "$e131_port" "Show desk" &
sender_pid=$!

NODE_PATH=$npm_dir/node_modules timeout 60 node "$repo/tests/web/page_browser.js" screenshot \
  "http://127.0.0.1:$http_port/" "$work/page.png" 1200
mkdir -p "$(dirname "$picture")"
/usr/bin/python3 -c "import sys
from PIL import Image
Image.open(sys.argv[1]).convert('RGB').quantize(colors=64).save(sys.argv[2], optimize=True)" \
  "$work/page.png" "$picture"
echo "readme-live-page: $picture"
