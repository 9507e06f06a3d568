#!/usr/bin/env bash
# Checks a build as an installation: installs it into a temporary root (DESTDIR), builds the
# Debian packages from it, runs the demo export with the installed programs only (nothing may
# need the source or build tree), and follows docs/postgresql.md against the test PostgreSQL
# server when one runs ($XPL_TEST_PG, from tools/testpg.sh).
#   tools/installtest.sh [build folder, default build/ci]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/ci}" && pwd)
stage=$(mktemp -d /tmp/xpl-install.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$stage"
}
trap cleanup EXIT
fail() {
  echo "installtest: $*" >&2
  exit 1
}

echo "installtest: instalando em $stage/root"
DESTDIR="$stage/root" cmake --install "$build" --strip >/dev/null
prefix="$stage/root$(sed -n "s/^CMAKE_INSTALL_PREFIX:PATH=//p" "$build/CMakeCache.txt")"
bin="$prefix/bin"

# Only the product: five programs, no test or benchmark.
programs=$(cd "$bin" && ls | sort | tr '\n' ' ')
[ "$programs" = "maketemplate xplappserver xplexport xplhost xplmakedb " ] ||
  fail "programas instalados inesperados: $programs"
# No path of the source or build tree in any installed file.
if leaks=$(grep -rlaF -e "$root" -e "$build" "$stage/root"); then
  fail "caminhos da árvore de fontes ou de compilação em: $leaks"
fi
for program in "$bin"/*; do
  QT_QPA_PLATFORM=offscreen "$program" --version | grep -q "1\.[0-9]" || fail "$program --version não informa a versão"
  [ "$(basename "$program")" = xplhost ] && continue
  "$program" --help >/dev/null || fail "$program --help falhou"
done
QT_QPA_PLATFORM=offscreen "$bin/xplhost" --help >/dev/null || fail "xplhost --help falhou"

echo "installtest: pacotes Debian"
(cd "$build" && cpack -G DEB -B "$stage/deb" >/dev/null) || fail "cpack -G DEB falhou"
for deb in "$stage"/deb/*.deb; do
  echo "  $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -c "$deb" | grep -qE '/(test|bench)' && fail "$deb contém testes ou benchmarks"
  if command -v lintian >/dev/null; then
    # Reported, not fatal: a package built by CPack carries no changelog or copyright file.
    lintian --no-tag-display-limit "$deb" 2>/dev/null | sed 's/^/    /' | head -n 40 || true
  fi
done
[ "$(ls "$stage"/deb/*.deb | wc -l)" -eq 2 ] || fail "esperados dois pacotes (cliente e servidor)"

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Starts the installed application server on settings $1 and waits for its port.
start_server() {
  "$bin/xplappserver" --settings "$1" --port 0 --port-file "$stage/port" >"$stage/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$stage/port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || { cat "$stage/server.out" >&2; fail "o servidor não iniciou"; }
    sleep 0.1
  done
  fail "o servidor não informou a porta"
}
stop_server() {
  kill "$server_pid" && wait "$server_pid" || true
  server_pid=
  rm -f "$stage/port"
}

# Runs the headless export of December 2026 into $2 with client settings $1 and reads it back.
export_and_check() {
  mkdir -p "$2"
  # 0: exported; 1: exported, with the demo's rows that have no payment-term mapping listed.
  local status=0
  "$bin/xplexport" --settings "$1" --diretorio "$2" --data-inicial 01/12/2026 --data-final 31/12/2026 --sim \
    >"$stage/export.out" 2>&1 || status=$?
  [ $status -le 1 ] || { cat "$stage/export.out" >&2; fail "a exportação pelo programa instalado falhou ($status)"; }
  rows=$(/usr/bin/python3 -c 'import sys, dbfread; print(len(list(dbfread.DBF(sys.argv[1], encoding="cp850"))))' "$2/U400.dbf")
  [ "$rows" -gt 0 ] || fail "U400.dbf sem linhas"
  [ $status -eq 1 ] || [ -s "$2/EXPORTA.CFG" ] || fail "EXPORTA.CFG ausente"
  echo "  $2/U400.dbf: $rows linhas (código de saída $status)"
}

echo "installtest: exportação de demonstração com os programas instalados (SQLite)"
demo="$stage/demo"
mkdir -p "$demo"
"$bin/xplmakedb" --sqlite "$demo/empresa.db" --replace --idsisdos 2 >/dev/null
# The service user xplexport signs in as; its password reaches xplexport through the environment.
XPL_SERVICE_PASSWORD=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
export XPL_SERVICE_PASSWORD
"$bin/xplmakedb" --sqlite "$demo/empresa.db" --user servico --export-right --password-env XPL_SERVICE_PASSWORD \
  >/dev/null
cat >"$demo/appserver.ini" <<INI
[Server]
Address=127.0.0.1
Port=0
Threads=2
[Database]
Driver=QSQLITE
Database=empresa.db
[Packages]
Folder=packages
INI
start_server "$demo/appserver.ini"
# No template or module folder named: the installed ones are used.
cat >"$demo/host.ini" <<INI
[AppServer]
Host=127.0.0.1
Port=$(cat "$stage/port")
User=servico
[Client]
Branch=0003
WorkingDirectory=work/
[Database]
Driver=QSQLITE
Database=empresa.db
INI
export_and_check "$demo/host.ini" "$demo/export"
stop_server

if [ -z "${XPL_TEST_PG:-}" ]; then
  echo "installtest: XPL_TEST_PG não definido; o guia do PostgreSQL não foi seguido."
  exit 0
fi

echo "installtest: docs/postgresql.md passo a passo"
PGHOST=$(sed -E 's/.*host=([^ ]+).*/\1/' <<<"$XPL_TEST_PG")
PGPORT=$(sed -E 's/.*port=([^ ]+).*/\1/' <<<"$XPL_TEST_PG")
PGUSER=$(sed -E 's/.*user=([^ ]+).*/\1/' <<<"$XPL_TEST_PG")
export PGHOST PGPORT PGUSER
export XPL_ETC="$stage/etc"
pw() { /usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(12))'; }
XPL_OWNER_PASSWORD=$(pw) XPL_SERVER_PASSWORD=$(pw) XPL_CLIENT_PASSWORD=$(pw)
export XPL_OWNER_PASSWORD XPL_SERVER_PASSWORD XPL_CLIENT_PASSWORD
# A database left by an earlier run of this script on the same server.
psql -q -d postgres -c 'DROP DATABASE IF EXISTS empresa' >/dev/null
for role in xplowner xplappserver xplcliente; do psql -q -d postgres -c "DROP ROLE IF EXISTS $role" >/dev/null; done
# Every ```sh block of the guide, in order, with the installed programs first on the PATH.
/usr/bin/python3 - "$root/docs/postgresql.md" "$stage/guide" <<'PY'
import re, sys, pathlib
blocks = re.findall(r"^```sh\n(.*?)^```", pathlib.Path(sys.argv[1]).read_text(), re.S | re.M)
out = pathlib.Path(sys.argv[2]); out.mkdir()
for i, block in enumerate(blocks, 1):
    (out / f"{i:02d}.sh").write_text("set -euo pipefail\n" + block)
print(f"  {len(blocks)} passos")
PY
for step in "$stage"/guide/*.sh; do
  PATH="$bin:$PATH" bash "$step" || fail "o passo $(basename "$step") do guia falhou"
done
[ -f "$XPL_ETC/database.ini" ] && [ -f "$XPL_ETC/appserver.env" ] || fail "o guia não gravou as configurações"

# The server with the guide's settings and its environment file; demo data for an export.
psql -q -d empresa -U xplowner -c 'SELECT 1' >/dev/null
sed 's/^User=.*/User=xplowner/' "$XPL_ETC/database.ini" >"$stage/owner.ini"
XPL_DB_PASSWORD="$XPL_OWNER_PASSWORD" "$bin/xplmakedb" --settings "$stage/owner.ini" \
  --replace --idsisdos 2 --grant-server xplappserver --grant-client xplcliente >/dev/null
XPL_DB_PASSWORD="$XPL_OWNER_PASSWORD" "$bin/xplmakedb" --settings "$stage/owner.ini" \
  --user servico --export-right --password-env XPL_SERVICE_PASSWORD >/dev/null
pg="$stage/pg"
mkdir -p "$pg"
{
  printf '[Server]\nAddress=127.0.0.1\nPort=0\nThreads=2\n[Packages]\nFolder=packages\n'
  cat "$XPL_ETC/database.ini"
} >"$pg/appserver.ini"
set -a
# shellcheck disable=SC1091
source "$XPL_ETC/appserver.env"
set +a
start_server "$pg/appserver.ini"
unset XPL_DB_PASSWORD
{
  printf '[AppServer]\nHost=127.0.0.1\nPort=%s\nUser=servico\n[Client]\nBranch=0003\nWorkingDirectory=work/\n' "$(cat "$stage/port")"
  sed 's/^User=.*/User=xplcliente/' "$XPL_ETC/database.ini"
} >"$pg/host.ini"
XPL_DB_PASSWORD="$XPL_CLIENT_PASSWORD" export_and_check "$pg/host.ini" "$pg/export"
if psql -q -d empresa -U xplcliente -c 'SELECT * FROM PARAMGERAL' >/dev/null 2>&1; then
  fail "o papel do cliente lê PARAMGERAL"
fi
stop_server
echo "installtest: ok"
