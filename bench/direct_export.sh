#!/usr/bin/env bash
# Direct-export benchmark: for each row count, a fresh demo database with N generated rows, a
# real application server on loopback, the whole export (rows streamed from the server's cursor
# into the table, the screen's progress step included) timed by xplbench_directexport; in the same
# run the one-process floor (xplbench_floor: the same query through the SQLite C API, the same
# records, its table compared byte for byte) and the same rows converted from CSV into a copy of
# the template by GDAL's ogr2ogr. Prints the ratios beside their aims, never asserts times.
#   bench/direct_export.sh [rows ...]      (default: 100000 1000000)
# XPL_BENCH_SKIP_OGR=1 leaves out the ogr2ogr reference (its CSV takes minutes at 10M rows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -n "${XPL_BIN:-}" ] || "$root/tools/build.sh" release >/dev/null
bin="${XPL_BIN:-$root/build/release/bin}"
work=$(mktemp -d /tmp/xpl-bench.XXXXXX)
trap 'kill ${server_pid:-} 2>/dev/null || true; [ -n "${XPL_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100000 1000000)

for rows in "${counts[@]}"; do
  run="$work/$rows"
  rm -rf "$run"  # a count given twice starts afresh (an old port file would point at a stopped server)
  mkdir -p "$run/templates" "$run/export" "$run/ogr" "$run/work"
  "$bin/xplmakedb" --sqlite "$run/empresa.db" --replace >/dev/null
  "$bin/xplbench_genrows" --sqlite "$run/empresa.db" --rows "$rows" >/dev/null
  bench_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
  XPL_BENCH_PASSWORD="$bench_password" "$bin/xplmakedb" --sqlite "$run/empresa.db" --user bench --export-right \
    --password-env XPL_BENCH_PASSWORD >/dev/null
  "$bin/maketemplate" "$root/db/u400_fields.csv" "$run/templates/U400.dbf" >/dev/null
  printf '[Server]\nAddress=127.0.0.1\nPort=0\nThreads=4\n[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n' >"$run/appserver.ini"
  "$bin/xplappserver" --settings "$run/appserver.ini" --port 0 --port-file "$run/port" >"$run/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 200); do [ -s "$run/port" ] && break; sleep 0.05; done
  port=$(cat "$run/port")
  (umask 077; printf '[AppServer]\nHost=127.0.0.1\nPort=%s\nUser=bench\nPassword=%s\n[Client]\nBranch=0001\nWorkingDirectory=work/\n[Export]\nTemplateDirectory=templates/\n[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n' "$port" "$bench_password" >"$run/host.ini")

  line=$(/usr/bin/time -f "client_peak_kib_time=%M" "$bin/xplbench_directexport" --settings "$run/host.ini" \
    --folder "$run/export" 2>"$run/time.txt")
  server_peak=$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=
  mkdir -p "$run/floor"
  floor=$("$bin/xplbench_floor" --sqlite "$run/empresa.db" --template "$run/templates/U400.dbf" --out "$run/floor")
  identical=no
  cmp -s -i 4 "$run/export/U400.dbf" "$run/floor/U400.dbf" && identical=yes

  ogr_s=0
  if [ -z "${XPL_BENCH_SKIP_OGR:-}" ]; then
    # The same rows as CSV (made untimed by an independent reader), then ogr2ogr into a template copy.
    /usr/bin/python3 - "$run/export/U400.dbf" "$run/rows.csv" <<'PY'
import csv, sys, dbfread
table = dbfread.DBF(sys.argv[1], encoding="cp850", char_decode_errors="strict")
with open(sys.argv[2], "w", newline="", encoding="utf-8") as out:
    w = csv.writer(out)
    w.writerow(table.field_names)
    for rec in table:
        w.writerow(["" if v is None else v for v in rec.values()])
PY
    cp "$run/templates/U400.dbf" "$run/ogr/U400.dbf"
    start=$(date +%s.%N)
    ogr2ogr -f "ESRI Shapefile" -append -nln U400 "$run/ogr" "$run/rows.csv" -oo EMPTY_STRING_AS_NULL=YES 2>"$run/ogr.log"
    ogr_s=$(echo "$(date +%s.%N) - $start" | bc -l)
  fi
  start=$(date +%s.%N); cp "$run/export/U400.dbf" "$run/copy.dbf"; copy_s=$(echo "$(date +%s.%N) - $start" | bc -l)

  echo "$rows rows: $line $floor server_peak_kib=$server_peak ogr2ogr_s=$(printf %.3f "$ogr_s") copy_s=$(printf %.3f "$copy_s")"
  eval "$(echo "$line $floor" | tr ' ' '\n' | grep -E '^(export_s|floor_s|client_peak_kib|client_base_kib)=')"
  ratio() { echo "$1" | bc -l | xargs printf %.2f; }
  echo "  whole/floor = $(ratio "$export_s / $floor_s") (aim <= 1.5; floor table identical: $identical)" \
       " whole/ogr2ogr = $([ "$ogr_s" = 0 ] && echo - || ratio "$export_s / $ogr_s") (aim <= 0.1)" \
       " client peak = $((client_peak_kib / 1024)) MB, server peak = $((server_peak / 1024)) MB (aim <= 100 MB each)"
  echo "  load: $(uptime)"
done
