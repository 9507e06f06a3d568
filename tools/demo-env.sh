#!/usr/bin/env bash
# Prepares the demo environment in run/: demo database, template table, settings of the host
# client and of the application server. Sourced by the demo and screenshot scripts; expects
# $root and $bin. Keeps an existing run/ database unless XPL_DEMO_FRESH=1.
set -euo pipefail
run="$root/run"
mkdir -p "$run/templates" "$run/work" "$run/export" "$run/packages"
chmod 700 "$run/work" # the work folder is the user's alone

# The demo database is made afresh each time, so the chosen mode (IDSISDOS) always applies.
"$bin/xplmakedb" --sqlite "$run/empresa.db" --replace --idsisdos "${XPL_DEMO_IDSISDOS:-2}" >/dev/null
"$bin/maketemplate" "$root/db/u400_fields.csv" "$run/templates/U400.dbf" >/dev/null
# The demo user of the application server, with a password made for this run; it is written only
# into the host's settings file (mode 600), so the host and xplexport sign in without asking.
demo_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
XPL_DEMO_USER_PASSWORD="$demo_password" "$bin/xplmakedb" --sqlite "$run/empresa.db" --user demo \
  --name "Usuário de demonstração" --export-right --password-env XPL_DEMO_USER_PASSWORD >/dev/null

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
# Free loopback ports for the application server and the FTP server of this run.
port=$(free_port)
ftp_port=$(free_port)
# The FTP password of this run: random, written only into the server's settings file (mode 600).
ftp_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(16))')

umask 077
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
FtpAddress=127.0.0.1:$ftp_port
FtpLogin=xplexport
FtpPassword=$ftp_password
FtpPath=
[Log]
File=appserver.log
INI

cat > "$run/host.ini" <<INI
[AppServer]
Host=127.0.0.1
Port=$port
; The user the host and xplexport sign in as; the password file stays readable by its owner only.
User=demo
Password=$demo_password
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
umask 022
# A file left by an older run keeps its old mode when rewritten.
chmod 600 "$run/appserver.ini" "$run/host.ini"

# Starts the application server in the background and waits until it listens.
start_appserver() {
  # setpriv: the server ends with this shell, also when the shell itself is killed.
  setpriv --pdeathsig TERM "$bin/xplappserver" --settings "$run/appserver.ini" >"$run/appserver.out" 2>&1 &
  appserver_pid=$!
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    kill -0 "$appserver_pid" 2>/dev/null || { cat "$run/appserver.out" >&2; return 1; }
    sleep 0.1
  done
  echo "O servidor de aplicação não respondeu na porta $port." >&2
  return 1
}

# Starts the FTP server that serves the regional packages (regional mode only).
start_ftp() {
  XPL_DEMO_FTP_PASSWORD="$ftp_password" /usr/bin/python3 "$root/tools/ftp/ftpserver.py" --root "$run/packages" \
    --user xplexport --password-env XPL_DEMO_FTP_PASSWORD --port "$ftp_port" >"$run/ftp.out" 2>&1 &
  ftp_pid=$!
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$ftp_port") 2>/dev/null; then return 0; fi
    kill -0 "$ftp_pid" 2>/dev/null || { cat "$run/ftp.out" >&2; return 1; }
    sleep 0.1
  done
  echo "O servidor FTP não respondeu na porta $ftp_port." >&2
  return 1
}

stop_servers() {
  for pid in ${appserver_pid:-} ${ftp_pid:-}; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
}
