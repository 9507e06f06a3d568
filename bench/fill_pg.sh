#!/usr/bin/env bash
# The fill of a PostgreSQL bench database by COPY against the bound multi-row INSERTs (the
# reference, xplbench_genrows --insert), in one run: for each row count, one fresh database per
# way of filling it, on the server XPL_TEST_PG names (else a throwaway one from tools/testpg.sh):
#   insert      the reference, as the database's owner;
#   copy        COPY as the owner (keys, foreign keys and indexes rebuilt once over the table);
#   copy-guest  COPY as a role that owns no table (every row checked as it arrives).
# Each fill is timed; every database's rows and schema (pg_dump) are compared with the
# reference's. Prints the times and ratios, never asserts them.
#   bench/fill_pg.sh [rows ...]      (default: 1000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ -n "${XPL_BIN:-}" ] || "$root/tools/build.sh" release >/dev/null
bin="${XPL_BIN:-$root/build/release/bin}"
work=$(mktemp -d /tmp/xpl-bench-fill.XXXXXX)
if [ -z "${XPL_TEST_PG:-}" ]; then source "$root/tools/testpg.sh"; else stop_test_pg() { :; }; fi
guest="xplfill_guest_$$"
dbs=()
cleanup() {
  for db in "${dbs[@]}"; do psql -q -d postgres -c "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1 || true; done
  psql -q -d postgres -c "DROP ROLE IF EXISTS $guest" >/dev/null 2>&1 || true
  stop_test_pg
  [ -n "${XPL_BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000000)
pg_field() { sed -E "s/.*$1=([^ ]+).*/\1/" <<<"$XPL_TEST_PG"; }
export PGHOST=$(pg_field host) PGPORT=$(pg_field port) PGUSER=$(pg_field user)
now() { date +%s.%N; }
since() { echo "$(now) - $1" | bc -l | xargs printf %.3f; }
psql -q -d postgres -c "CREATE ROLE $guest LOGIN" >/dev/null

# What a filled database holds: the rows of the bench's tables, then its whole schema.
contents() { # database
  for table in PRELISTA PRELISTAREGIAO COLETAPRECO; do
    psql -q -d "$1" -c "COPY (SELECT * FROM $table ORDER BY 1, 2) TO STDOUT"
  done
  pg_dump --schema-only --no-owner --no-privileges -d "$1" | grep -Ev '^(--|\\(un)?restrict )'
}

for rows in "${counts[@]}"; do
  line="$rows rows:"
  for way in insert copy copy-guest; do
    db="xplfill_$$_${rows}_${way//-/_}"
    dbs+=("$db")
    psql -q -d postgres -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db" >/dev/null
    ini="$work/$db.ini"
    printf '[Database]\nDriver=QPSQL\nHost=%s\nPort=%s\nDatabase=%s\nUser=%s\n' "$PGHOST" "$PGPORT" "$db" "$PGUSER" >"$ini"
    "$bin/xplmakedb" --settings "$ini" --replace >/dev/null
    options=()
    case $way in
      insert) options=(--insert) ;;
      copy-guest)
        psql -q -d "$db" -c "GRANT SELECT, INSERT, DELETE ON ALL TABLES IN SCHEMA public TO $guest" >/dev/null
        sed -i "s/^User=.*/User=$guest/" "$ini" ;;
    esac
    start=$(now)
    "$bin/xplbench_genrows" --settings "$ini" --rows "$rows" "${options[@]}" >"$work/$db.log"
    seconds=$(since "$start")
    contents "$db" >"$work/$way.txt"
    if [ "$way" = insert ]; then
      reference=$seconds
      line+=" insert_s=$reference"
    else
      same=no
      cmp -s "$work/insert.txt" "$work/$way.txt" && same=yes
      line+=" ${way//-/_}_s=$seconds (/insert $(echo "$seconds / $reference" | bc -l | xargs printf %.2f), same rows and schema: $same)"
    fi
    psql -q -d postgres -c "DROP DATABASE $db" >/dev/null
  done
  echo "$line"
done
echo "load: $(uptime)"
