#!/usr/bin/env bash
# The direct export on PostgreSQL against the same export on SQLite, in one run: for each row
# count, a SQLite database and a PostgreSQL database (on the server XPL_TEST_PG names, else a
# throwaway one from tools/testpg.sh) with the same N generated rows, a real application server
# over each, the whole export timed by xplbench_directexport, the two tables compared byte for
# byte. Also times the fill of each database (xplbench_genrows) and keeps EXPLAIN ANALYZE of the
# price query of the bench's list. The PostgreSQL export runs once more through a PgBouncer in transaction pooling
# (XPL_TEST_PGBOUNCER, else a throwaway one from tools/testpgbouncer.sh): server and client both
# reach the database through it. Prints the ratios beside their aim, never asserts times.
#   bench/direct_export_pg.sh [rows ...]      (default: 1000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -n "${XPL_BIN:-}" ] || "$root/tools/build.sh" release >/dev/null
bin="${XPL_BIN:-$root/build/release/bin}"
work=$(mktemp -d /tmp/xpl-bench-pg.XXXXXX)
if [ -z "${XPL_TEST_PG:-}" ]; then source "$root/tools/testpg.sh"; else stop_test_pg() { :; }; fi
# The same PostgreSQL database also through PgBouncer in transaction pooling (servers and client).
if [ -z "${XPL_TEST_PGBOUNCER:-}" ]; then source "$root/tools/testpgbouncer.sh"; else stop_test_pgbouncer() { :; }; fi
cleanup() { kill ${server_pid:-} 2>/dev/null || true; stop_test_pgbouncer; stop_test_pg; [ -n "${XPL_BENCH_KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000000)
pg_field() { sed -E "s/.*$1=([^ ]+).*/\1/" <<<"$XPL_TEST_PG"; }
export PGHOST=$(pg_field host) PGPORT=$(pg_field port) PGUSER=$(pg_field user)
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l | xargs printf %.3f; }

# One export through a server over the database of db.ini; prints xplbench_directexport's line.
export_once() { # folder
  local run=$1
  rm -f "$run/port" # a port file of the round before would name a stopped server
  setpriv --pdeathsig TERM "$bin/xplappserver" --settings "$run/appserver.ini" --port 0 --port-file "$run/port" >"$run/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 200); do [ -s "$run/port" ] && break; sleep 0.05; done
  (umask 077; printf '[AppServer]\nHost=127.0.0.1\nPort=%s\nUser=bench\nPassword=%s\n[Client]\nBranch=0001\nWorkingDirectory=work/\n[Export]\nTemplateDirectory=%s\n' \
    "$(cat "$run/port")" "$bench_password" "$work/templates/" >"$run/host.ini"; cat "$run/db.ini" >>"$run/host.ini")
  mkdir -p "$run/export" "$run/work"
  /usr/bin/time -f "peak_kib=%M" -o "$run/time.txt" "$bin/xplbench_directexport" --settings "$run/host.ini" --folder "$run/export"
  kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=
}

mkdir -p "$work/templates"
"$bin/maketemplate" "$root/db/u400_fields.csv" "$work/templates/U400.dbf" >/dev/null
bench_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
for rows in "${counts[@]}"; do
  lite="$work/sqlite-$rows" pg="$work/pg-$rows"
  rm -rf "$lite" "$pg"; mkdir -p "$lite" "$pg"
  printf '[Database]\nDriver=QSQLITE\nDatabase=%s\n' "$lite/empresa.db" >"$lite/db.ini"
  dbname="xplbench_$$_$rows"
  psql -q -d postgres -c "DROP DATABASE IF EXISTS $dbname" >/dev/null
  psql -q -d postgres -c "CREATE DATABASE $dbname" >/dev/null
  printf '[Database]\nDriver=QPSQL\nHost=%s\nPort=%s\nDatabase=%s\nUser=%s\n' "$PGHOST" "$PGPORT" "$dbname" "$PGUSER" >"$pg/db.ini"
  for run in "$lite" "$pg"; do
    "$bin/xplmakedb" --settings "$run/db.ini" --replace >/dev/null
    start=$(now)
    "$bin/xplbench_genrows" --settings "$run/db.ini" --rows "$rows" >/dev/null
    echo "fill_s=$(since "$start")" >"$run/fill.txt"
    XPL_BENCH_PASSWORD="$bench_password" "$bin/xplmakedb" --settings "$run/db.ini" --user bench --export-right \
      --password-env XPL_BENCH_PASSWORD >/dev/null
    { printf '[Server]\nAddress=127.0.0.1\nPort=0\nThreads=4\n'; cat "$run/db.ini"; } >"$run/appserver.ini"
  done
  psql -q -d "$dbname" -c "ANALYZE" >/dev/null
  runs=("$lite" "$pg")
  if [ -n "${XPL_TEST_PGBOUNCER:-}" ]; then
    pgb="$work/pgbouncer-$rows"; mkdir -p "$pgb"; runs+=("$pgb")
    pgb_field() { sed -E "s/.*$1=([^ ]+).*/\1/" <<<"$XPL_TEST_PGBOUNCER"; }
    printf '[Database]\nDriver=QPSQL\nHost=%s\nPort=%s\nDatabase=%s\nUser=%s\n' "$(pgb_field host)" "$(pgb_field port)" "$dbname" "$PGUSER" >"$pgb/db.ini"
    { printf '[Server]\nAddress=127.0.0.1\nPort=0\nThreads=4\n'; cat "$pgb/db.ini"; } >"$pgb/appserver.ini"
  fi
  # The price query as the server sends it for the bench's one region and list pair (the 2030
  # list of every bench row): one pair's prices in key order, which must come without a sort.
  pair=$(psql -At -d "$dbname" -c "SELECT R.CDREGIAO || ' ' || R.NRSEQPRELIST FROM PRELISTAREGIAO R WHERE R.NRSEQPRELIST = 900 LIMIT 1")
  psql -d "$dbname" -c "EXPLAIN (ANALYZE, BUFFERS) SELECT C.*, PR.NMPRODUTO, F.NMRAZSOCFORN FROM PRELISTAREGIAO R CROSS JOIN PRELISTA P
    CROSS JOIN COLETAPRECO C JOIN PRODUTO PR ON PR.CDPRODUTO = C.CDPRODUTO JOIN FORNECEDOR F ON F.CDFORNECED = C.CDFORNECED
    WHERE R.CDREGIAO = '${pair% *}' AND R.NRSEQPRELIST = ${pair#* } AND P.NRSEQPRELIST = R.NRSEQPRELIST
    AND C.NRSEQPRELIST = R.NRSEQPRELIST ORDER BY C.NRCOLEPRECO" >"$work/explain-$rows.txt"
  # Interleaved rounds, SQLite first; the medians are printed.
  rounds=${XPL_BENCH_ROUNDS:-3}
  for _ in $(seq 1 "$rounds"); do
    for run in "${runs[@]}"; do
      rm -rf "$run/export"
      export_once "$run" | tr ' ' '\n' | sed -n 's/^export_s=//p' >>"$run/times.txt"
    done
  done
  identical=no
  cmp -s -i 4 "$lite/export/U400.dbf" "$pg/export/U400.dbf" && identical=yes
  median() { sort -n "$1" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
  lite_s=$(median "$lite/times.txt") pg_s=$(median "$pg/times.txt")
  echo "$rows rows: sqlite_s=$lite_s postgres_s=$pg_s postgres/sqlite=$(echo "$pg_s / $lite_s" | bc -l | xargs printf %.2f) (aim <= 1.5; tables identical: $identical)" \
       " fill: sqlite $(sed 's/fill_s=//' "$lite/fill.txt") s, postgres $(sed 's/fill_s=//' "$pg/fill.txt") s;" \
       " postgres client $(sed 's/peak_kib=//' "$pg/time.txt") KiB peak"
  if [ -n "${pgb:-}" ]; then
    pooled=no; cmp -s -i 4 "$lite/export/U400.dbf" "$pgb/export/U400.dbf" && pooled=yes
    pgb_s=$(median "$pgb/times.txt")
    echo "  through PgBouncer (transaction pooling): postgres_s=$pgb_s, /sqlite=$(echo "$pgb_s / $lite_s" | bc -l | xargs printf %.2f) (table identical: $pooled)"
  fi
  echo "  price query plan (EXPLAIN ANALYZE):"; sed -n "1,12p;/Execution Time/p" "$work/explain-$rows.txt" | sed "s/^/    /"
  echo "  load: $(uptime)"
  psql -q -d postgres -c "DROP DATABASE IF EXISTS $dbname WITH (FORCE)" >/dev/null # the pooler may hold connections
done
