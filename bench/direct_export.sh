#!/usr/bin/env bash
# Direct-export benchmark: for each row count, a fresh demo database with N generated rows and a
# real application server on loopback; then, in interleaved rounds, the export as a user runs it
# (the headless xplexport: process start, sign-in, the call, rows streamed from the server's
# cursor into the table, exit) against the machine's floor (xplbench_plainfloor: one plain C
# process, the server's query through the SQLite C API, the records written with stdio). Medians
# of the rounds. Once per count, beside them: the same work through our DbfTable in one process
# (xplbench_dbftablefloor), the export with the screen's progress bar (xplbench_directexport), and
# the same rows converted from CSV into a copy of the template by GDAL's ogr2ogr. Every table is
# compared byte for byte with the floor's (from byte 4: bytes 1-3 hold the day). Prints the ratios
# beside their aims, never asserts times.
#   bench/direct_export.sh [rows ...]      (default: 100000 1000000)
# XPL_BENCH_ROUNDS (default 3) rounds per count; XPL_BIN: the programs measured (default a release
# build of this tree); XPL_BENCH_FLOOR_BIN: where xplbench_plainfloor is (default XPL_BIN);
# XPL_BENCH_SKIP_OGR=1 leaves out ogr2ogr (its CSV
# takes minutes at 10M rows); XPL_BENCH_SKIP_EXTRA=1 leaves out the DbfTable floor and the
# progress-bar run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -n "${XPL_BIN:-}" ] || "$root/tools/build.sh" release >/dev/null
bin="${XPL_BIN:-$root/build/release/bin}"
floorbin="${XPL_BENCH_FLOOR_BIN:-$bin}" # the plain floor from another build, e.g. to measure an older export
work=$(mktemp -d /tmp/xpl-bench.XXXXXX)
trap 'kill ${server_pid:-} 2>/dev/null || true; [ -n "${XPL_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100000 1000000)
rounds=${XPL_BENCH_ROUNDS:-3}
ticks=$(getconf CLK_TCK)

now() { date +%s.%N; }
ratio() { echo "$1" | bc -l | xargs printf %.2f; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# CPU seconds (user + system) the process has used so far.
cpu_of() { awk -v t="$ticks" '{print ($14 + $15) / t}' "/proc/$1/stat"; }
same() { cmp -s -i 4 "$1" "$2" && echo yes || echo NO; }

for rows in "${counts[@]}"; do
  run="$work/$rows"
  rm -rf "$run"  # a count given twice starts afresh (an old port file would point at a stopped server)
  mkdir -p "$run/templates" "$run/export" "$run/shown" "$run/ogr" "$run/work" "$run/floor" "$run/dbftable"
  "$bin/xplmakedb" --sqlite "$run/empresa.db" --replace >/dev/null
  "$bin/xplbench_genrows" --sqlite "$run/empresa.db" --rows "$rows" >/dev/null
  bench_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
  XPL_BENCH_PASSWORD="$bench_password" "$bin/xplmakedb" --sqlite "$run/empresa.db" --user bench --export-right \
    --password-env XPL_BENCH_PASSWORD >/dev/null
  "$bin/maketemplate" "$root/db/u400_fields.csv" "$run/templates/U400.dbf" >/dev/null
  printf '[Server]\nAddress=127.0.0.1\nPort=0\nThreads=4\n[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n' >"$run/appserver.ini"
  setpriv --pdeathsig TERM "$bin/xplappserver" --settings "$run/appserver.ini" --port 0 --port-file "$run/port" >"$run/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 200); do [ -s "$run/port" ] && break; sleep 0.05; done
  port=$(cat "$run/port")
  (umask 077; printf '[AppServer]\nHost=127.0.0.1\nPort=%s\nUser=bench\nPassword=%s\n[Client]\nBranch=0001\nWorkingDirectory=work/\n[Export]\nTemplateDirectory=templates/\n[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n' "$port" "$bench_password" >"$run/host.ini")

  plain=() ours=() server_cpu=() client_cpu=()
  client_peak=0
  for round in $(seq 1 "$rounds"); do
    floor_line=$("$floorbin/xplbench_plainfloor" --sqlite "$run/empresa.db" --template "$run/templates/U400.dbf" \
      --out "$run/floor")
    plain+=("$(echo "$floor_line" | sed -n 's/.*plain_s=\([0-9.]*\).*/\1/p')")
    before=$(cpu_of "$server_pid")
    start=$(now)
    /usr/bin/time -f "%M %U %S" -o "$run/time.txt" "$bin/xplexport" --settings "$run/host.ini" \
      --diretorio "$run/export" --data-inicial 01/01/2030 --data-final 31/12/2030 --sim -q
    ours+=("$(echo "$(now) - $start" | bc -l)")
    server_cpu+=("$(echo "$(cpu_of "$server_pid") - $before" | bc -l)")
    read -r peak user system <"$run/time.txt"
    client_cpu+=("$(echo "$user + $system" | bc -l)")
    [ "$peak" -gt "$client_peak" ] && client_peak=$peak
    echo "  round $round: export_s=$(printf %.3f "${ours[-1]}") $floor_line"
  done
  floor_rows=$(echo "$floor_line" | sed -n 's/.*plain_rows=\([0-9]*\).*/\1/p')
  identical=$(same "$run/export/U400.dbf" "$run/floor/U400.dbf")

  extra=""
  if [ -z "${XPL_BENCH_SKIP_EXTRA:-}" ]; then
    shown=$("$bin/xplbench_directexport" --settings "$run/host.ini" --folder "$run/shown" 2>/dev/null)
    dbftable=$("$bin/xplbench_dbftablefloor" --sqlite "$run/empresa.db" --template "$run/templates/U400.dbf" \
      --out "$run/dbftable")
    extra="  progress bar: $shown (identical: $(same "$run/shown/U400.dbf" "$run/floor/U400.dbf"))
  DbfTable in one process: $dbftable (identical: $(same "$run/dbftable/U400.dbf" "$run/floor/U400.dbf"))"
  fi
  server_peak=$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=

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
    start=$(now)
    ogr2ogr -f "ESRI Shapefile" -append -nln U400 "$run/ogr" "$run/rows.csv" -oo EMPTY_STRING_AS_NULL=YES 2>"$run/ogr.log"
    ogr_s=$(echo "$(now) - $start" | bc -l)
  fi

  export_s=$(median "${ours[@]}")
  floor_s=$(median "${plain[@]}")
  echo "$rows rows ($floor_rows written), medians of $rounds rounds: export_s=$(printf %.3f "$export_s")" \
       "plain_floor_s=$(printf %.3f "$floor_s") server_cpu_s=$(printf %.2f "$(median "${server_cpu[@]}")")" \
       "client_cpu_s=$(printf %.2f "$(median "${client_cpu[@]}")") ogr2ogr_s=$(printf %.3f "$ogr_s")"
  [ -z "$extra" ] || echo "$extra"
  echo "  export/floor = $(ratio "$export_s / $floor_s") (aim <= 1.2 at 1M, <= 1.5 at 100k; tables identical: $identical)" \
       " export/ogr2ogr = $([ "$ogr_s" = 0 ] && echo - || ratio "$export_s / $ogr_s") (aim <= 0.1)" \
       " per row = $(echo "$export_s * 1000000000 / $rows" | bc -l | xargs printf %.0f) ns" \
       " client peak = $((client_peak / 1024)) MB, server peak = $((server_peak / 1024)) MB (aim <= 100 MB each)"
  echo "  load: $(uptime)"
done
