#!/usr/bin/env bash
# Runs one test program under its own Xvfb server with Qt's X11 platform, so window tests also
# pass on a real X server. The server picks a free display itself (-displayfd) and is stopped when
# the test ends.
#   tools/xvfbtest.sh <test program> [arguments]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "xvfbtest: Xvfb is not installed (tools/setup.sh)" >&2; exit 1; }
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$displayfile"' EXIT
for _ in $(seq 1 100); do
  [ -s "$displayfile" ] && break
  kill -0 "$server" 2>/dev/null || { echo "xvfbtest: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$displayfile" ] || { echo "xvfbtest: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$displayfile")"
export QT_QPA_PLATFORM=xcb
"$@"
