#!/usr/bin/env bash
# Starts a throwaway PostgreSQL 15 server for the database tests on 127.0.0.1 and a free port,
# as the postgres user (the server refuses to run as root). Sourced by tools/test.sh; sets
# XPL_TEST_PG and defines stop_test_pg. Without the server binaries or a postgres user the
# PostgreSQL cases are skipped, with a note.
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
stop_test_pg() { :; }
if [ -z "$pg_bin" ] || ! id postgres >/dev/null 2>&1; then
  echo "testpg: PostgreSQL não instalado; os testes em PostgreSQL serão ignorados."
  return 0
fi
if [ "$(id -u)" -eq 0 ]; then as_pg=(runuser -u postgres --); elif [ "$(id -un)" = postgres ]; then as_pg=();
else as_pg=(sudo -u postgres); fi

pg_dir=$(mktemp -d /tmp/xpl-pg.XXXXXX)
chmod 755 "$pg_dir"
chown postgres "$pg_dir" 2>/dev/null || true
pg_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"${as_pg[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -A trust -U postgres -E UTF8 --locale=C.UTF-8 >"$pg_dir/initdb.log" 2>&1
"${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/server.log" -w \
  -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1" start >/dev/null
"${as_pg[@]}" "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" -U postgres xpltest
export XPL_TEST_PG="host=127.0.0.1 port=$pg_port dbname=xpltest user=postgres"
# A shell command that restarts that server, for the tests of a database that goes away and back.
export XPL_TEST_PG_RESTART="${as_pg[*]} $pg_bin/pg_ctl -D $pg_dir/data -l $pg_dir/server.log -w -m fast restart >/dev/null"
echo "testpg: PostgreSQL de teste em 127.0.0.1:$pg_port"

# Stops the server when the shell that sourced this file ends (a subshell too: BASHPID, not $$),
# however it ends, killed too, so a run cut short leaves no server behind; stop_test_pg remains
# the prompt way.
# shellcheck source-path=SCRIPTDIR source=ownerwatch.sh
source "$(dirname "${BASH_SOURCE[0]}")/ownerwatch.sh"
watch_owner "$BASHPID" "$pg_dir" "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m fast -w stop

stop_test_pg() {
  "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$pg_dir"
}
