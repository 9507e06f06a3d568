#!/usr/bin/env bash
# Prepares the demo environment in run/: demo database, template table, settings of the host
# client and of the application server. Sourced by the demo and screenshot scripts; expects
# $root and $bin. Keeps an existing run/ database unless XPL_DEMO_FRESH=1.
set -euo pipefail
run="$root/run"
mkdir -p "$run/templates" "$run/work" "$run/export" "$run/packages"

if [ ! -f "$run/empresa.db" ] || [ "${XPL_DEMO_FRESH:-0}" = "1" ]; then
  "$bin/xplmakedb" --sqlite "$run/empresa.db" --replace --idsisdos "${XPL_DEMO_IDSISDOS:-2}" >/dev/null
fi
"$bin/maketemplate" "$root/db/u400_fields.csv" "$run/templates/U400.dbf" >/dev/null

# A free loopback port for the application server of this run.
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

cat > "$run/appserver.ini" <<INI
[Server]
Address=127.0.0.1
Port=$port
Threads=4
[Database]
Driver=QSQLITE
Database=empresa.db
[Packages]
Folder=packages
FtpAddress=127.0.0.1
FtpLogin=xplexport
FtpPath=/
[Log]
File=appserver.log
INI

cat > "$run/host.ini" <<INI
[AppServer]
Host=127.0.0.1
Port=$port
[Client]
; Branch this client works for (FILIAL.CDFILIAL).
Branch=0003
WorkingDirectory=work/
ModulesDirectory=$bin
[Export]
TemplateDirectory=templates/
[Database]
Driver=QSQLITE
Database=empresa.db
[Transfer]
DelayUnitMs=1000
INI

# Starts the application server in the background and waits until it listens.
start_appserver() {
  "$bin/xplappserver" --settings "$run/appserver.ini" >"$run/appserver.out" 2>&1 &
  appserver_pid=$!
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    kill -0 "$appserver_pid" 2>/dev/null || { cat "$run/appserver.out" >&2; return 1; }
    sleep 0.1
  done
  echo "O servidor de aplicação não respondeu na porta $port." >&2
  return 1
}

stop_appserver() {
  [ -n "${appserver_pid:-}" ] && kill "$appserver_pid" 2>/dev/null && wait "$appserver_pid" 2>/dev/null || true
}
