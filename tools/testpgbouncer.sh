#!/usr/bin/env bash
# Starts a throwaway PgBouncer in transaction pooling on 127.0.0.1 and a free port, in front of
# the test PostgreSQL that tools/testpg.sh started. Source it after tools/testpg.sh:
#   source tools/testpg.sh; source tools/testpgbouncer.sh; ...; stop_test_pgbouncer; stop_test_pg
# Sets XPL_TEST_PGBOUNCER in the form of XPL_TEST_PG ("host=127.0.0.1 port=N dbname=xpltest
# user=postgres") and defines stop_test_pgbouncer. Optional, set before sourcing:
#   XPL_PGBOUNCER_POOL_SIZE   server connections per database and user (default 20)
#   XPL_PGBOUNCER_MAX_CLIENTS client connections at most (default 1000)
# Without pgbouncer or without XPL_TEST_PG the pooler cases are skipped, with a note.
stop_test_pgbouncer() { :; }
if ! command -v pgbouncer >/dev/null 2>&1 || [ -z "${XPL_TEST_PG:-}" ]; then
  echo "testpgbouncer: PgBouncer não instalado ou sem PostgreSQL de teste; os testes pelo pooler serão ignorados."
  return 0
fi
if [ "$(id -u)" -eq 0 ]; then as_pgb=(runuser -u postgres --); elif [ "$(id -un)" = postgres ]; then as_pgb=();
else as_pgb=(sudo -u postgres); fi

pgb_target_port=$(echo "$XPL_TEST_PG" | sed -n 's/.*port=\([0-9]*\).*/\1/p')
pgb_user=$(echo "$XPL_TEST_PG" | sed -n 's/.*user=\([^ ]*\).*/\1/p')
pgb_db=$(echo "$XPL_TEST_PG" | sed -n 's/.*dbname=\([^ ]*\).*/\1/p')
pgb_dir=$(mktemp -d /tmp/xpl-pgbouncer.XXXXXX)
chmod 755 "$pgb_dir"
pgb_port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# The test server trusts loopback; the pooler does the same for the users of its list.
printf '"%s" ""\n' "$pgb_user" >"$pgb_dir/userlist.txt"
cat >"$pgb_dir/pgbouncer.ini" <<INI
[databases]
* = host=127.0.0.1 port=$pgb_target_port
[pgbouncer]
listen_addr = 127.0.0.1
listen_port = $pgb_port
unix_socket_dir =
auth_type = trust
auth_file = $pgb_dir/userlist.txt
pool_mode = transaction
default_pool_size = ${XPL_PGBOUNCER_POOL_SIZE:-20}
max_client_conn = ${XPL_PGBOUNCER_MAX_CLIENTS:-1000}
logfile = $pgb_dir/pgbouncer.log
pidfile = $pgb_dir/pgbouncer.pid
INI
chown -R postgres "$pgb_dir" 2>/dev/null || true
"${as_pgb[@]}" pgbouncer -d "$pgb_dir/pgbouncer.ini"
for _ in $(seq 1 100); do
  /usr/bin/python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$pgb_port),0.2)" 2>/dev/null && break
  sleep 0.05
done
export XPL_TEST_PGBOUNCER="host=127.0.0.1 port=$pgb_port dbname=$pgb_db user=$pgb_user"
echo "testpgbouncer: PgBouncer de teste em 127.0.0.1:$pgb_port (transaction pooling) à frente de 127.0.0.1:$pgb_target_port"

# Stops the pooler when the shell that sourced this file ends (a subshell too), however it ends.
# shellcheck source-path=SCRIPTDIR source=ownerwatch.sh
source "$(dirname "${BASH_SOURCE[0]}")/ownerwatch.sh"
watch_owner "$BASHPID" "$pgb_dir" sh -c '[ -s "$1/pgbouncer.pid" ] && kill "$(cat "$1/pgbouncer.pid")"; sleep 1' \
  stop "$pgb_dir"

stop_test_pgbouncer() {
  [ -s "$pgb_dir/pgbouncer.pid" ] && kill "$(cat "$pgb_dir/pgbouncer.pid")" 2>/dev/null || true
  for _ in $(seq 1 50); do [ -e "$pgb_dir/pgbouncer.pid" ] || break; sleep 0.05; done
  rm -rf "$pgb_dir"
}
