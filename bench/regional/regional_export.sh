#!/usr/bin/env bash
# Regional-export benchmark: a fresh demo database in regional mode with generated regions (each
# with its branches and one price list of N collected prices), the real application server and the
# real FTP server on loopback, and xplbench_regional timing each region's fetch in its phases and
# the whole ExportarGR with branch copies. Prints the per-region table, the totals, the ratio
# (transfer + unpack + load) / table writing and the peak memory of client, application server and
# FTP server. Never asserts times.
#   bench/regional/regional_export.sh [regions [branches [rows]]]    (default: 20 5 10000)
# XPL_BIN: folder of the built programs (default: a release build made by tools/build.sh);
# XPL_BENCH_ROUNDS: rounds, each figure being the fastest of them (default 3);
# XPL_BENCH_KEEP=1 keeps the work folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -n "${XPL_BIN:-}" ] || "$root/tools/build.sh" release >/dev/null
bin="${XPL_BIN:-$root/build/release/bin}"
regions=${1:-20}
branches=${2:-5}
rows=${3:-10000}

work=$(mktemp -d /tmp/xpl-regbench.XXXXXX)
stop_servers() {
  for pid in ${appserver_pid:-} ${ftp_pid:-}; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  appserver_pid= ftp_pid=
}
trap 'stop_servers; [ -n "${XPL_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/templates" "$work/export" "$work/work" "$work/packages"
chmod 700 "$work/work"

"$bin/xplmakedb" --sqlite "$work/empresa.db" --replace --idsisdos 3 >/dev/null
region_list=$("$bin/xplbench_genregions" --sqlite "$work/empresa.db" --regions "$regions" \
  --branches "$branches" --rows "$rows" | tail -n 1)
"$bin/maketemplate" "$root/db/u400_fields.csv" "$work/templates/U400.dbf" >/dev/null
bench_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
XPL_BENCH_PASSWORD="$bench_password" "$bin/xplmakedb" --sqlite "$work/empresa.db" --user bench --export-right \
  --password-env XPL_BENCH_PASSWORD >/dev/null

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
ftp_port=$(free_port)
# The FTP password of this run: random, only in the server's settings (mode 600) and its environment.
ftp_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(16))')
umask 077
printf '[Server]\nAddress=127.0.0.1\nPort=%s\nThreads=4\n[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n[Packages]\nFolder=packages\nFtpAddress=127.0.0.1:%s\nFtpLogin=xplbench\nFtpPassword=%s\nFtpPath=\n' \
  "$port" "$ftp_port" "$ftp_password" >"$work/appserver.ini"
printf '[AppServer]\nHost=127.0.0.1\nPort=%s\nUser=bench\nPassword=%s\n[Client]\nBranch=0001\nWorkingDirectory=work/\n[Export]\nTemplateDirectory=templates/\n[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n[Transfer]\nDelayUnitMs=100\n' \
  "$port" "$bench_password" >"$work/host.ini"
umask 022

# Waits until a loopback port accepts connections while its process lives.
wait_port() {
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    kill -0 "$2" 2>/dev/null || { cat "$3" >&2; return 1; }
    sleep 0.1
  done
  echo "Nada respondeu na porta $1." >&2
  return 1
}
(cd "$work" && XPL_BENCH_FTP_PASSWORD="$ftp_password" exec /usr/bin/python3 "$root/tools/ftp/ftpserver.py" \
  --root "$work/packages" --user xplbench --password-env XPL_BENCH_FTP_PASSWORD --port "$ftp_port" \
  >"$work/ftp.out" 2>&1) &
ftp_pid=$!
wait_port "$ftp_port" "$ftp_pid" "$work/ftp.out"
(cd "$work" && exec setpriv --pdeathsig TERM "$bin/xplappserver" --settings "$work/appserver.ini" >"$work/appserver.out" 2>&1) &
appserver_pid=$!
wait_port "$port" "$appserver_pid" "$work/appserver.out"

echo "$regions regions x $branches branches, $rows rows per region; regional export through FTP"
(cd "$work" && "$bin/xplbench_regional" --settings "$work/host.ini" --folder "$work/export" \
  --regions "$region_list" --rounds "${XPL_BENCH_ROUNDS:-3}") | tee "$work/result.txt"
server_peak=$(awk '/VmHWM/ {print $2}' "/proc/$appserver_pid/status")
ftp_peak=$(awk '/VmHWM/ {print $2}' "/proc/$ftp_pid/status")
stop_servers

# The tables as an independent reader sees them: one per region and one per branch, each with the
# region's rows.
/usr/bin/python3 - "$work/export" "$rows" <<'PY'
import glob, os, sys, dbfread
folder, rows = sys.argv[1], int(sys.argv[2])
tables = sorted(glob.glob(os.path.join(folder, "*", "U400.dbf")) + glob.glob(os.path.join(folder, "*", "*", "U400.dbf")))
counts = {len(dbfread.DBF(t, encoding="cp850", load=False)) for t in tables}
print(f"tables read back: {len(tables)}, row counts {sorted(counts)} (expected {rows})")
PY
echo "peak memory (KiB): client $(awk -F'client_peak_kib=' '/client_peak_kib=/ {print $2}' "$work/result.txt")" \
     " application server $server_peak  FTP server $ftp_peak"
echo "deflate level of the packages (the servers use 6): $rows rows per package"
"$bin/xplbench_ziplevel" --rows "$rows"
echo "load: $(uptime)"
