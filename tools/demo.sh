#!/usr/bin/env bash
# The demo on a fresh Debian 12 machine: installs what is missing, builds, creates the demo
# database in run/, starts the application server on loopback and opens the host client with
# the price-list export screen. Without a display it runs the demo export with the headless
# command instead and prints where the tables are.
#   tools/demo.sh              direct export (one U400.dbf in run/export)
#   tools/demo.sh --regional   regional export through a local FTP server (one table per region
#                              and branch below run/export)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
regional=0
[ "${1:-}" = "--regional" ] && regional=1
"$root/tools/setup.sh"
"$root/tools/build.sh" release
bin="$root/build/release/bin"
[ $regional -eq 1 ] && export XPL_DEMO_IDSISDOS=3
source "$root/tools/demo-env.sh"

trap stop_servers EXIT
start_appserver
[ $regional -eq 1 ] && start_ftp
echo "Servidor de aplicação em 127.0.0.1:$port; banco de demonstração em $run/empresa.db"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "Informe a pasta $run/export como diretório destino e exporte."
  "$bin/xplhost" --settings "$run/host.ini" --open XPL04810
else
  echo "Sem tela disponível: exportando a lista de preços de dezembro de 2026 pelo comando xplexport."
  rm -rf "$run/export" && mkdir -p "$run/export"
  extra=()
  [ $regional -eq 1 ] && extra=(--copiar-filiais)
  set +e
  "$bin/xplexport" --settings "$run/host.ini" --diretorio "$run/export" \
    --data-inicial 01/12/2026 --data-final 31/12/2026 --sim "${extra[@]}"
  status=$?
  set -e
  echo "Tabelas gravadas em $run/export (código de saída $status)."
  [ $status -le 1 ]
fi
