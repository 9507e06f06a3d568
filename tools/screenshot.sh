#!/usr/bin/env bash
# Runs the host client with the export screen open in a real window under Xvfb and saves a PNG.
#   tools/screenshot.sh [output.png]   (default run/screenshot.png; expects a built tree)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="${XPL_BIN:-$root/build/release/bin}"
[ -x "$bin/xplhost" ] || "$root/tools/build.sh" release
source "$root/tools/demo-env.sh"
out=$(realpath -m "${1:-$run/screenshot.png}")
trap stop_servers EXIT
start_appserver
xvfb-run -a -s "-screen 0 1024x768x24" "$bin/xplhost" --settings "$run/host.ini" --open XPL04810 --screenshot "$out"
echo "$out"
