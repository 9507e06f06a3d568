#!/usr/bin/env bash
# Runs the host client with the export screen open in a real window under Xvfb and saves PNGs:
# the main view (direct mode), the regional mode (branch-copy box shown) and the wait panel.
#   tools/screenshot.sh [output.png]   (default run/screenshot.png; the other two are saved beside
#                                       it as <name>-regional.png and <name>-espera.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="${XPL_BIN:-$root/build/release/bin}"
[ -x "$bin/xplhost" ] || "$root/tools/build.sh" release
out=$(realpath -m "${1:-$root/run/screenshot.png}")
base="${out%.png}"
# The host sets its style itself ("Windows": group titles on the frame line); the same is asked
# here so a screenshot never shows another style.
export QT_STYLE_OVERRIDE=Windows

shot() { # idsisdos file [extra host options]
  local idsisdos=$1 file=$2
  shift 2
  (
    export XPL_DEMO_IDSISDOS=$idsisdos
    source "$root/tools/demo-env.sh"
    trap stop_servers EXIT
    start_appserver
    xvfb-run -a -s "-screen 0 1024x768x24" "$bin/xplhost" --settings "$run/host.ini" --open XPL04810 \
      --screenshot "$file" "$@"
  )
  echo "$file"
}

shot 2 "$out"
shot 3 "$base-regional.png"
shot 2 "$base-espera.png" --mostrar panEspera
