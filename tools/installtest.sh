#!/usr/bin/env bash
# Checks a build as an installation: installs it into a temporary root (DESTDIR), checks the
# manual pages, builds the Debian packages from it, runs the demo export with the installed
# programs only (nothing may need the source or build tree), installs, upgrades, removes and
# purges the packages in a throwaway root (an overlay of this system, as root) and runs the
# shipped scheduler lines there as written in a year of 52 and one of 53 weeks, and follows
# docs/postgresql.md against the test PostgreSQL server when one runs ($XPL_TEST_PG, from
# tools/testpg.sh).
#   tools/installtest.sh [build folder, default build/ci]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/ci}" && pwd)
stage=$(mktemp -d /tmp/xpl-install.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  # The throwaway root's mounts live in their own namespace; only its files remain.
  rm -rf "$stage"
}
trap cleanup EXIT
fail() {
  echo "installtest: $*" >&2
  exit 1
}

# The maintainer's address is set when configuring; a build configured without it gets the CI's.
contact=$(sed -n 's/^XPL_PACKAGE_CONTACT:STRING=//p' "$build/CMakeCache.txt")
if [ -z "$contact" ] || [[ "$contact" == *@localhost* ]]; then
  cmake "$build" "-DXPL_PACKAGE_CONTACT=${XPL_PACKAGE_CONTACT:-Integração contínua XPL <ci@example.org>}" >/dev/null
fi
# The changelog names it: made again when it changed.
cmake --build "$build" >/dev/null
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
# --version and --help answered without a display, with nothing on standard error.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for program in "$bin"/*; do
  name=$(basename "$program")
  for option in --version --help; do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR "$program" $option \
      >"$stage/answer.out" 2>"$stage/answer.err" || fail "$name $option falhou sem tela: $(cat "$stage/answer.err")"
    [ ! -s "$stage/answer.err" ] || fail "$name $option escreveu na saída de erros: $(cat "$stage/answer.err")"
  done
  grep -q "$version" <(env -u DISPLAY "$program" --version) || fail "$name --version não informa a versão $version"
done

# Manual pages: one per program, UTF-8 (no '??' for accented letters), named and versioned as
# installed, without a path of the build or a Qt warning.
for program in "$bin"/*; do
  name=$(basename "$program")
  page="$prefix/share/man/man1/$name.1.gz"
  [ -f "$page" ] || fail "manual $name.1.gz ausente"
  text=$(zcat "$page")
  ! grep -q '??' <<<"$text" || fail "manual de $name com '??': $(grep -m3 '??' <<<"$text")"
  ! grep -qF -e "$build" -e "$root" -e "/bin/$name" <<<"$text" || fail "manual de $name com um caminho: $(grep -m1 -F -e "$build" -e /bin/ <<<"$text")"
  ! grep -qi -e 'QStandardPaths' -e 'qt.qpa' -e 'XDG_RUNTIME_DIR not set' <<<"$text" || fail "manual de $name com um aviso do Qt"
  grep -q "^\.TH $(tr '[:lower:]' '[:upper:]' <<<"$name") .*\"$name $version\"" <<<"$text" ||
    fail "manual de $name sem nome e versão: $(grep -m1 '^\.TH' <<<"$text")"
  grep -q 'ã\|ç\|é\|ó' <<<"$text" || fail "manual de $name sem acentos"
done

echo "installtest: pacotes Debian"
(cd "$build" && cpack -G DEB -B "$stage/deb" >/dev/null) || fail "cpack -G DEB falhou"
for deb in "$stage"/deb/*.deb; do
  echo "  $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
  dpkg-deb -c "$deb" | grep -qE '/(test|bench)' && fail "$deb contém testes ou benchmarks"
  if command -v lintian >/dev/null; then
    # Warnings are reported; an error fails.
    lintian --no-tag-display-limit "$deb" >"$stage/lintian.out" 2>/dev/null || true
    sed 's/^/    /' "$stage/lintian.out" | head -n 40
    ! grep -q '^E:' "$stage/lintian.out" || fail "lintian encontrou erros em $(basename "$deb")"
  fi
done
[ "$(ls "$stage"/deb/*.deb | wc -l)" -eq 2 ] || fail "esperados dois pacotes (cliente e servidor)"

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Starts the installed application server on settings $1 and waits for its port.
start_server() {
  setpriv --pdeathsig TERM "$bin/xplappserver" --settings "$1" --port 0 --port-file "$stage/port" >"$stage/server.out" 2>&1 &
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

# Debian's lifecycle and the shipped scheduler lines, in a throwaway root: an overlay of this
# system in a mount namespace of its own, so dpkg, adduser and the programs run as on a real
# machine and nothing of this system changes. systemd does not run there: a recording systemctl
# stands in for it (it answers that the service runs), so what the maintainer scripts ask of it
# can be checked.
if [ "$(id -u)" -ne 0 ]; then
  echo "installtest: não é root; ciclo de vida dos pacotes e linhas do agendador não verificados."
else
  echo "installtest: instalação, atualização, remoção e expurgo numa raiz descartável"
  command -v faketime >/dev/null || fail "faketime ausente (tools/setup.sh o instala)"
  throwaway="$stage/throwaway"
  mkdir -p "$throwaway/deb"
  cp "$stage"/deb/xpl04810-server_*.deb "$throwaway/deb/server.deb"
  cp "$stage"/deb/xpl04810-client_*.deb "$throwaway/deb/client.deb"
  # The next version: the same package under a higher version number.
  dpkg-deb -R "$throwaway/deb/server.deb" "$throwaway/next"
  sed -i 's/^Version: .*/&+1/' "$throwaway/next/DEBIAN/control"
  dpkg-deb -b "$throwaway/next" "$throwaway/deb/server-next.deb" >/dev/null
  cat >"$throwaway/inside.sh" <<'INSIDE'
set -euo pipefail
fail() { echo "installtest: $*" >&2; exit 1; }
deb=/root/deb
calls=/var/log/systemctl.calls
mode() { stat -c %U:%G:%a "$1"; }
quiet_install() {
  dpkg -i "$@" >/root/dpkg.out 2>&1 || { cat /root/dpkg.out >&2; fail "dpkg -i $* falhou"; }
  if grep -Ei "warn|aviso|chfn|can't be accessed|non-ASCII" /root/dpkg.out; then fail "avisos na instalação"; fi
}
mkdir -p /run/systemd/system
# A container's policy-rc.d forbids every service action; a machine with systemd has none.
rm -f /usr/sbin/policy-rc.d
printf '#!/bin/sh\necho "$*" >>%s\ncase "$*" in *is-active*) exit 0 ;; *is-enabled*) echo enabled ;; esac\nexit 0\n' \
  "$calls" >/usr/bin/systemctl

# A clean install: the user, its folder and the settings' owner and mode; nothing started.
quiet_install $deb/server.deb $deb/client.deb
getent passwd xplappserver >/dev/null || fail "usuário xplappserver não criado"
[ "$(mode /var/lib/xpl04810)" = xplappserver:xplappserver:750 ] || fail "/var/lib/xpl04810: $(mode /var/lib/xpl04810)"
[ "$(mode /etc/xpl04810/appserver.ini)" = root:xplappserver:640 ] || fail "appserver.ini: $(mode /etc/xpl04810/appserver.ini)"
! grep -qw -e start -e restart -e try-restart "$calls" || fail "a instalação iniciou o serviço: $(cat "$calls")"

# The administrator enables the unit, chooses the settings' owner and mode, writes the password.
mkdir -p /etc/systemd/system/multi-user.target.wants
ln -s /lib/systemd/system/xplappserver.service /etc/systemd/system/multi-user.target.wants/
chown root:root /etc/xpl04810/appserver.ini
chmod 600 /etc/xpl04810/appserver.ini
(umask 077 && echo XPL_DB_PASSWORD=segredo >/etc/xpl04810/appserver.env)

# An upgrade restarts the running service and keeps the administrator's choices.
: >"$calls"
quiet_install $deb/server-next.deb
grep -qx "try-restart xplappserver.service" "$calls" || fail "a atualização não reiniciou o serviço: $(cat "$calls")"
[ "$(mode /etc/xpl04810/appserver.ini)" = root:root:600 ] || fail "a atualização mudou appserver.ini: $(mode /etc/xpl04810/appserver.ini)"

# Remove stops it; purge removes the links, the settings and the password, keeps the user with its data.
: >"$calls"
dpkg -r xpl04810-server >/dev/null
grep -qx "stop xplappserver.service" "$calls" || fail "a remoção não parou o serviço: $(cat "$calls")"
dpkg -P xpl04810-server >/dev/null
[ ! -L /etc/systemd/system/multi-user.target.wants/xplappserver.service ] || fail "link de systemctl enable ficou após o expurgo"
[ ! -e /etc/xpl04810/appserver.env ] || fail "appserver.env ficou após o expurgo"
[ ! -e /etc/xpl04810/appserver.ini ] || fail "appserver.ini ficou após o expurgo"
[ -z "$(dpkg-statoverride --list /etc/xpl04810/appserver.ini)" ] || fail "dpkg-statoverride ficou após o expurgo"
getent passwd xplappserver >/dev/null || fail "o expurgo removeu o usuário, que possui /var/lib/xpl04810"
[ "$(mode /var/lib/xpl04810)" = xplappserver:xplappserver:750 ] || fail "/var/lib/xpl04810 após o expurgo: $(mode /var/lib/xpl04810)"

# A reinstall finds user and data again, quietly.
quiet_install $deb/server.deb
[ "$(mode /etc/xpl04810/appserver.ini)" = root:xplappserver:640 ] || fail "appserver.ini na reinstalação: $(mode /etc/xpl04810/appserver.ini)"
echo "  instalação, atualização, remoção, expurgo e reinstalação: ok"

# The scheduler lines as shipped, run by a service user of their own against the installed
# server, in a year of 52 weeks (2026) and one of 53 (2020).
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
xplmakedb --sqlite /var/lib/xpl04810/empresa.db --replace --idsisdos 2 >/dev/null
XPL_SERVICE_PASSWORD=$password xplmakedb --sqlite /var/lib/xpl04810/empresa.db --user servico --export-right \
  --password-env XPL_SERVICE_PASSWORD >/dev/null
chown -R xplappserver:xplappserver /var/lib/xpl04810
printf '[Server]\nAddress=127.0.0.1\nPort=0\nThreads=2\n[Database]\nDriver=QSQLITE\nDatabase=/var/lib/xpl04810/empresa.db\n[Packages]\nFolder=/var/lib/xpl04810/packages\n' \
  >/run/xpl-appserver.ini
setpriv --reuid xplappserver --regid xplappserver --init-groups \
  xplappserver --settings /run/xpl-appserver.ini --port 0 --port-file /var/lib/xpl04810/port >/root/server.out 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s /var/lib/xpl04810/port ] && break; sleep 0.1; done
[ -s /var/lib/xpl04810/port ] || { cat /root/server.out >&2; fail "o servidor instalado não iniciou"; }
adduser --system --group --quiet --home /home/xplexport xplexport
# The client opens the company database itself: a copy of its own.
mkdir -p /srv/xpl/exportacao /srv/xpl/db
cp /var/lib/xpl04810/empresa.db /srv/xpl/db/empresa.db
chown -R xplexport:xplexport /srv/xpl/exportacao /srv/xpl/db
settings() {
  install -d -o xplexport -g xplexport "$(dirname "$1")"
  printf '[AppServer]\nHost=127.0.0.1\nPort=%s\nUser=servico\nPassword=%s\n[Client]\nBranch=0003\n[Database]\nDriver=QSQLITE\nDatabase=/srv/xpl/db/empresa.db\n' \
    "$(cat /var/lib/xpl04810/port)" "$password" >"$1"
  chown xplexport:xplexport "$1"
  chmod 600 "$1"
}
settings /home/xplexport/.config/xpl/xplexport.ini
settings /etc/xpl04810/xplexport.ini
install -d -o xplexport -g xplexport /var/lib/xplexport /var/lib/xplexport/cache
examples=/usr/share/doc/xpl04810-client/examples
# cron runs the command after the five time fields with /bin/sh and the user's HOME; the unit
# runs ExecStart (its continuation lines joined) with its Environment.
cron_line=$(grep -v -e '^#' -e '^$' $examples/xplexport.cron | sed -E 's/^([^ ]+ +){5}//')
unit_line=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' $examples/xplexport.service | sed -n 's/^ExecStart=//p')
[ -n "$cron_line" ] && [ -n "$unit_line" ] || fail "linhas do agendador não encontradas"
as_service() {
  setpriv --reuid xplexport --regid xplexport --init-groups env HOME=/home/xplexport \
    XDG_CACHE_HOME=/var/lib/xplexport/cache faketime "$@"
}
for year in 2026:52 2020:53; do
  for line in "$cron_line" "$unit_line"; do
    status=0
    as_service "${year%:*}-06-15 02:30:00" /bin/sh -c "$line" >/root/run.out 2>&1 || status=$?
    summary=$(grep -o -- '--resumo-json [^ ]*' <<<"$line" | cut -d' ' -f2 | sed "s|\$HOME|/home/xplexport|")
    [ "$status" -le 2 ] || { cat /root/run.out >&2; fail "em ${year%:*} (${year#*:} semanas) a linha terminou com $status: $line"; }
    grep -q "\"codigoSaida\": $status," "$summary" || fail "resumo $summary não informa o código $status"
    if [ "${year%:*}" = 2026 ]; then [ "$status" -le 1 ] || fail "em 2026 a linha não exportou ($status): $line"; fi
    echo "  ${year%:*} (${year#*:} semanas): código $status: ${line%% --sim*}"
  done
done
# A run still going: the next one ends at once with 75.
as_service "2026-06-15 02:30:00" flock /home/xplexport/xplexport.lock sleep 5 &
holder=$!
sleep 1
status=0
as_service "2026-06-15 02:30:00" /bin/sh -c "$cron_line" >/root/run.out 2>&1 || status=$?
wait $holder
[ "$status" -eq 75 ] || fail "a linha do cron com a anterior ainda rodando terminou com $status"
echo "  a linha do cron com a anterior ainda rodando: código 75"
INSIDE
  # shellcheck disable=SC2016
  unshare --mount --propagation private bash -euo pipefail -c '
    throwaway=$1
    mkdir -p "$throwaway/layers" "$throwaway/root"
    mount -t tmpfs tmpfs "$throwaway/layers"
    mkdir "$throwaway/layers/upper" "$throwaway/layers/work"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$throwaway/layers/upper,workdir=$throwaway/layers/work" "$throwaway/root"
    mount -t proc proc "$throwaway/root/proc"
    mount --rbind /dev "$throwaway/root/dev"
    mount -t tmpfs tmpfs "$throwaway/root/run"
    mkdir -p "$throwaway/root/root/deb"
    cp "$throwaway"/deb/*.deb "$throwaway/root/root/deb/"
    cp "$throwaway/inside.sh" "$throwaway/root/root/inside.sh"
    exec chroot "$throwaway/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 bash /root/inside.sh
  ' installtest "$throwaway" || fail "o ciclo de vida dos pacotes falhou"
fi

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
