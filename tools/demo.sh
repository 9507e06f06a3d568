#!/usr/bin/env bash
# The demo on a fresh Debian 12 machine: installs what is missing, builds, creates the demo
# database in run/, starts the application server on loopback and opens the host client with
# the price-list export screen. Without a display it takes a screenshot of the screen instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/setup.sh"
"$root/tools/build.sh" release
bin="$root/build/release/bin"
source "$root/tools/demo-env.sh"

start_appserver
trap stop_appserver EXIT
echo "Servidor de aplicação em 127.0.0.1:$port; banco de demonstração em $run/empresa.db"
echo "Exporte para a pasta $run/export (já preenchida na tela na primeira vez que a informar)."

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$bin/xplhost" --settings "$run/host.ini" --open XPL04810
else
  echo "Sem tela disponível: abrindo o cliente em uma tela virtual (Xvfb) para uma captura."
  xvfb-run -a -s "-screen 0 1024x768x24" "$bin/xplhost" --settings "$run/host.ini" --open XPL04810 \
    --screenshot "$run/screenshot.png"
  echo "Captura da tela em $run/screenshot.png"
fi
