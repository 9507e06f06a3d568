#!/usr/bin/env bash
# Direct-export benchmark: for each row count, a fresh demo database with N generated rows, a
# real application server on loopback, the whole export timed in its phases by
# xplbench_directexport, and in the same run the same rows converted from CSV into a copy of the
# same template by GDAL's ogr2ogr. Prints ratios, never asserts times.
#   bench/direct_export.sh [rows ...]      (default: 100000 1000000)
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
    --folder "$run/export" --phases 2>"$run/time.txt")
  server_peak=$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=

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
  start=$(date +%s.%N); cp "$run/export/U400.dbf" "$run/copy.dbf"; copy_s=$(echo "$(date +%s.%N) - $start" | bc -l)

  echo "$rows rows: $line server_peak_kib=$server_peak ogr2ogr_s=$(printf %.3f "$ogr_s") copy_s=$(printf %.3f "$copy_s")"
  eval "$(echo "$line" | tr ' ' '\n' | grep -E '^(export_s|write_s|seqwrite_s|tablesync_s|seqwrite_sync_s|packet_bytes|client_peak_kib|client_base_kib)=')"
  echo "  ours/ogr2ogr = $(echo "$export_s / $ogr_s" | bc -l | xargs printf %.3f)" \
       " table writing/sequential write = $(echo "$write_s / $seqwrite_s" | bc -l | xargs printf %.1f)" \
       " (with fsync: $(echo "($write_s + $tablesync_s) / $seqwrite_sync_s" | bc -l | xargs printf %.1f))" \
       " client peak/packet = $(echo "$client_peak_kib * 1024 / $packet_bytes" | bc -l | xargs printf %.2f)" \
       " (above the idle process: $(echo "($client_peak_kib - $client_base_kib) * 1024 / $packet_bytes" | bc -l | xargs printf %.2f))"
done
