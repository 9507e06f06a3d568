#!/usr/bin/env bash
# Three application servers behind HAProxy over one PostgreSQL database (through PgBouncer in
# transaction pooling when tools/testpgbouncer.sh can start one), as docs/scale-out.md
# describes: the example configuration packaging/haproxy/xplappserver.cfg on loopback ports, a
# shared package folder served by one FTP server. Runs a direct and a regional headless export
# through the balancer (round robin: consecutive calls land on different instances) and compares
# their tables with a single instance's; then stops one instance with SIGTERM in the middle of a
# regional export, and one drained in the balancer during a large direct export: the export must
# still end with the same tables, the stopped instance must exit 0, and no package may be left
# behind. Then: a crowd of exports at once (XPL_SCALEOUT_CROWD, default 100), every table equal to
# a single-user export; /ping, /ready and /metrics answered at once while every worker of an
# instance is busy, the metrics read by a parser of their text format; an instance stopped with
# SIGSTOP in the middle of a stream: its caller fails within seconds with a valid table, and the
# next export is served by the others.
#   tools/scaleouttest.sh [build folder, default build/ci]
# Needs $XPL_TEST_PG (tools/testpg.sh) and haproxy; without them it says so and does nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/ci}" && pwd)
bin="$build/bin"
if [ -z "${XPL_TEST_PG:-}" ]; then
  echo "scaleouttest: XPL_TEST_PG não definido; o teste com dois servidores não foi feito."
  exit 0
fi
if ! command -v haproxy >/dev/null; then
  echo "scaleouttest: haproxy não instalado (tools/setup.sh); o teste com dois servidores não foi feito."
  exit 0
fi

work=$(mktemp -d /tmp/xpl-scaleout.XXXXXX)
chmod 755 "$work"
declare -A pids=()
cleanup() {
  for name in "${!pids[@]}"; do
    kill "${pids[$name]}" 2>/dev/null && wait "${pids[$name]}" 2>/dev/null || true
  done
  [ -z "${own_pgbouncer:-}" ] || stop_test_pgbouncer
  if [ -n "${XPL_SCALEOUT_KEEP:-}" ]; then echo "scaleouttest: pasta mantida: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
  echo "scaleouttest: $*" >&2
  for log in "$work"/*.log "$work"/*.out; do
    [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 1 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    kill -0 "${pids[$2]}" 2>/dev/null || fail "$2 não iniciou"
    sleep 0.05
  done
  fail "$2 não respondeu na porta $1"
}

pg_field() { sed -E "s/.*$1=([^ ]+).*/\1/" <<<"$XPL_TEST_PG"; }
PGHOST=$(pg_field host) PGPORT=$(pg_field port) PGUSER=$(pg_field user)
export PGHOST PGPORT PGUSER
db=xplscaleout
psql -q -d postgres -c "DROP DATABASE IF EXISTS $db" >/dev/null
psql -q -d postgres -c "CREATE DATABASE $db" >/dev/null
sql() { psql -qtAX -v ON_ERROR_STOP=1 -d "$db" -c "$1"; }
database=$(printf '[Database]\nDriver=QPSQL\nHost=%s\nPort=%s\nDatabase=%s\nUser=%s\n' "$PGHOST" "$PGPORT" "$db" "$PGUSER")

echo "scaleouttest: banco $db em $PGHOST:$PGPORT, dados de demonstração"
printf '%s\n' "$database" >"$work/db.ini"
"$bin/xplmakedb" --settings "$work/db.ini" --replace --idsisdos 2 >/dev/null
XPL_SERVICE_PASSWORD=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
export XPL_SERVICE_PASSWORD
"$bin/xplmakedb" --settings "$work/db.ini" --user servico --export-right --password-env XPL_SERVICE_PASSWORD \
  >/dev/null
mkdir -p "$work/templates" "$work/packages"
"$bin/maketemplate" "$root/db/u400_fields.csv" "$work/templates/U400.dbf" >/dev/null

# Instances and clients reach the database through PgBouncer in transaction pooling, as
# docs/scale-out.md advises (the tools above went straight to PostgreSQL): the one of
# tools/test.sh, or one of this run's own.
if [ -z "${XPL_TEST_PGBOUNCER:-}" ]; then
  # shellcheck source-path=SCRIPTDIR source=testpgbouncer.sh
  source "$root/tools/testpgbouncer.sh"
  own_pgbouncer=1
fi
if [ -n "${XPL_TEST_PGBOUNCER:-}" ]; then
  bouncer() { sed -E "s/.*$1=([^ ]+).*/\1/" <<<"$XPL_TEST_PGBOUNCER"; }
  database=$(printf '[Database]\nDriver=QPSQL\nHost=%s\nPort=%s\nDatabase=%s\nUser=%s\n' \
    "$(bouncer host)" "$(bouncer port)" "$db" "$(bouncer user)")
  echo "scaleouttest: servidores e clientes pelo PgBouncer em $(bouncer host):$(bouncer port)" \
    "(PostgreSQL max_connections $(sql "SHOW max_connections"))"
else
  echo "scaleouttest: sem PgBouncer; servidores e clientes direto no PostgreSQL"
fi

# One FTP server over the package folder that both instances write into.
ftp_port=$(free_port)
ftp_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(16))')
XPL_FTP_PASSWORD="$ftp_password" /usr/bin/python3 "$root/tools/ftp/ftpserver.py" --root "$work/packages" \
  --user xplexport --password-env XPL_FTP_PASSWORD --port "$ftp_port" >"$work/ftp.out" 2>&1 &
pids[ftp]=$!
wait_port "$ftp_port" ftp

# Instance N on its own port with its own log; everything else is shared.
port1=$(free_port) port2=$(free_port) port3=$(free_port) lb_port=$(free_port)
for n in 1 2 3; do
  (
    umask 077
    printf '[Server]\nAddress=127.0.0.1\nThreads=4\nTrustedProxies=127.0.0.1\n%s\n' "$database"
    printf '[Packages]\nFolder=%s\nFtpAddress=127.0.0.1:%s\nFtpLogin=xplexport\nFtpPassword=%s\nFtpPath=\n' \
      "$work/packages" "$ftp_port" "$ftp_password"
    printf '[Log]\nFile=%s\n' "$work/app$n.log"
  ) >"$work/app$n.ini"
done
start_instance() {
  local port_var="port$1"
  setpriv --pdeathsig TERM "$bin/xplappserver" --settings "$work/app$1.ini" --port "${!port_var}" >"$work/app$1.out" 2>&1 &
  pids[app$1]=$!
  wait_port "${!port_var}" "app$1"
}
# SIGTERM; the instance must end by itself, with status 0.
stop_instance() {
  local status=0
  kill -TERM "${pids[app$1]}"
  wait "${pids[app$1]}" || status=$?
  unset "pids[app$1]"
  [ $status -eq 0 ] || fail "a instância $1 terminou com o código $status após SIGTERM"
}
start_instance 1
start_instance 2
start_instance 3

# The shipped example, with this run's ports and the log on standard error.
sed -e "s/^\( *log\) \/dev\/log local0/\1 stderr format raw local0/" \
  -e "s/bind 127.0.0.1:8211/bind 127.0.0.1:$lb_port/" \
  -e "s|stats socket /run/haproxy/admin.sock |stats socket $work/haproxy.sock |" \
  -e "s/^\( *server app2\) 127.0.0.1:8222\(.*\)$/&\n    server app3 127.0.0.1:$port3\2/" -e "s/track xplappserver\/app2$/track xplappserver\/app3/" \
  -e "s/127.0.0.1:8221/127.0.0.1:$port1/" -e "s/127.0.0.1:8222/127.0.0.1:$port2/" \
  -e "s/maxconn 8 /maxconn 4 /" \
  "$root/packaging/haproxy/xplappserver.cfg" >"$work/haproxy.cfg"
grep -q "bind 127.0.0.1:$lb_port" "$work/haproxy.cfg" && grep -q "127.0.0.1:$port2" "$work/haproxy.cfg" &&
  grep -q "server app3 127.0.0.1:$port3 track xplappserver/app3" "$work/haproxy.cfg" &&
  grep -q "maxconn 4 .*on-marked-down shutdown-sessions" "$work/haproxy.cfg" &&
  grep -q "stats socket $work/haproxy.sock" "$work/haproxy.cfg" ||
  fail "a configuração de exemplo do HAProxy mudou de forma; ajuste este script"
haproxy -c -q -f "$work/haproxy.cfg" || fail "configuração do HAProxy inválida"
haproxy -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
pids[haproxy]=$!
wait_port "$lb_port" haproxy
client_ini() { # $1: file, $2: port
  (
    umask 077
    printf '[AppServer]\nHost=127.0.0.1\nPort=%s\nUser=servico\n' "$2"
    printf '[Client]\nBranch=%s\nWorkingDirectory=%s\n[Export]\nTemplateDirectory=%s\n%s\n' \
      "${branch:-0003}" "$work/clientwork/" "$work/templates/" "$database"
  ) >"$1"
}
# Runs the export of the period $2..$3 with settings $1 into folder $4 (extra options after);
# 0: exported, 1: exported with rejected rows listed (the demo data has some).
run_export() {
  local settings=$1 from=$2 to=$3 folder=$4
  shift 4
  rm -rf "$folder" && mkdir -p "$folder"
  local status=0
  "$bin/xplexport" --settings "$settings" --diretorio "$folder" --data-inicial "$from" --data-final "$to" \
    --sim "$@" >"$folder.out" 2>&1 || status=$?
  echo $status >"$folder.rc"
}
check_export() { # $1: folder; the export ended well
  local status
  status=$(cat "$1.rc")
  [ "$status" -le 1 ] || { cat "$1.out" >&2; fail "a exportação em $1 falhou (código $status)"; }
}
# The tables below $2 are those below $1, byte for byte apart from the header's date, and read
# back whole by an independent reader.
same_tables() {
  /usr/bin/python3 - "$1" "$2" <<'PY' || fail "as tabelas de $2 diferem das de $1"
import os, sys
import dbfread
ref, got = sys.argv[1], sys.argv[2]
def tables(top):
    return sorted(os.path.relpath(os.path.join(d, f), top)
                  for d, _, files in os.walk(top) for f in files if f == "U400.dbf")
names = tables(ref)
if not names or names != tables(got):
    sys.exit(f"tabelas {tables(got)} em vez de {names}")
total = 0
for name in names:
    a, b = (open(os.path.join(top, name), "rb").read() for top in (ref, got))
    # Bytes 1-3 of the header: the date the table was last written.
    if a[:1] + a[4:] != b[:1] + b[4:]:
        sys.exit(f"{name} difere")
    rows = list(dbfread.DBF(os.path.join(got, name), encoding="cp850", char_decode_errors="strict"))
    total += len(rows)
print(f"  {len(names)} tabela(s), {total} linha(s), iguais às da referência")
PY
}
# Nothing left: no package folder, no package record.
no_packages() {
  local left records
  left=$(find "$work/packages" -mindepth 1 | head -n 5)
  [ -z "$left" ] || fail "pacotes deixados na pasta compartilhada: $left"
  records=$(sql "SELECT COUNT(*) FROM PACOTE")
  [ "$records" -eq 0 ] || fail "$records registro(s) de pacote deixados em PACOTE"
}
calls() { # calls of method $2 that the balancer sent to instance $1 and saw answered
  grep -c "xplappserver/app$1 .*rdmExportaListaPr/$2 HTTP" "$work/haproxy.log" 2>/dev/null || true
}

client_ini "$work/single.ini" "$port1"
client_ini "$work/lb.ini" "$lb_port"

echo "scaleouttest: exportação direta, uma instância e pelo balanceador"
run_export "$work/single.ini" 01/12/2026 31/12/2026 "$work/direct-ref"
check_export "$work/direct-ref"
before1=$(calls 1 GetListaPreco) before2=$(calls 2 GetListaPreco)
run_export "$work/lb.ini" 01/12/2026 31/12/2026 "$work/direct-lb"
check_export "$work/direct-lb"
same_tables "$work/direct-ref" "$work/direct-lb"
[ $(($(calls 1 GetListaPreco) + $(calls 2 GetListaPreco) - before1 - before2)) -eq 1 ] ||
  fail "a exportação pelo balanceador não fez uma chamada GetListaPreco"

echo "scaleouttest: senhas erradas de outro computador não atrasam a entrada deste"
# Another client (source address 127.0.0.2) tries wrong passwords on other logins until its
# address must wait (counted in the database, so on every instance); the balancer forwards its
# address, so this client's export is not held up. (Failures at this client's own account would
# make the account wait from every address: that is the account limit.)
/usr/bin/python3 - "$lb_port" <<'PY' || fail "as tentativas erradas não foram atrasadas"
import http.client, json, sys
replies = []
for i in range(18):
    body = json.dumps({"args": [{"t": "s", "v": f"ninguem{i}"}, {"t": "s", "v": "errada"}]})
    c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=30, source_address=("127.0.0.2", 0))
    c.request("POST", "/call/Xpl.rdmSessao/Entrar", body, {"Content-Type": "application/json"})
    replies.append(c.getresponse().read().decode("utf-8", "replace").split("\n", 1)[0])
    c.close()
waiting = sum("Aguarde" in r for r in replies)
print(f"  {waiting} de {len(replies)} tentativas erradas de 127.0.0.2 mandadas aguardar")
sys.exit(0 if waiting >= 2 else 1)
PY
run_export "$work/lb.ini" 01/12/2026 31/12/2026 "$work/direct-lb2"
check_export "$work/direct-lb2"
same_tables "$work/direct-ref" "$work/direct-lb2"

echo "scaleouttest: ${XPL_SCALEOUT_CROWD:-100} exportações ao mesmo tempo pelo balanceador"
# Each client holds a database connection only while its queries run, and the balancer queues
# the calls beyond the instances' workers, so a crowd larger than the database's connection
# limit (PostgreSQL's default max_connections is 100) exports without a refusal.
crowd=${XPL_SCALEOUT_CROWD:-100}
crowd_pids=()
for i in $(seq 1 "$crowd"); do
  timeout 300 bash -c "$(declare -f run_export); bin='$bin'; run_export '$work/lb.ini' 01/12/2026 31/12/2026 '$work/crowd/$i'" &
  crowd_pids+=($!)
done
for pid in "${crowd_pids[@]}"; do wait "$pid" || true; done
# Every export succeeds: none may fail for lack of database connections, at the sign-in or
# anywhere else.
bad=0 good=()
for i in $(seq 1 "$crowd"); do
  if [ -f "$work/crowd/$i.rc" ] && [ "$(cat "$work/crowd/$i.rc")" -le 1 ]; then
    good+=("$i")
  else
    bad=$((bad + 1))
    [ $bad -le 3 ] && { echo "--- crowd/$i" >&2; cat "$work/crowd/$i.out" >&2 2>/dev/null || true; }
  fi
done
[ $bad -eq 0 ] || fail "$bad de $crowd exportações simultâneas falharam"
/usr/bin/python3 - "$work/direct-ref/U400.dbf" "$work/crowd" "${good[@]}" <<'PY' || fail "tabelas da multidão diferentes da referência"
import sys
ref = open(sys.argv[1], "rb").read()
for i in sys.argv[3:]:
    got = open(f"{sys.argv[2]}/{i}/U400.dbf", "rb").read()
    if ref[:1] + ref[4:] != got[:1] + got[4:]:
        sys.exit(f"crowd/{i}/U400.dbf difere")
print(f"  {len(sys.argv) - 3} exportações, todas as tabelas iguais à da referência")
PY
rm -rf "$work/crowd"

echo "scaleouttest: exportação regional, uma instância e pelo balanceador"
sql "UPDATE PARAMGERAL SET IDSISDOS = '3'"
regions=$(sql "SELECT COUNT(*) FROM REGIAO")
run_export "$work/single.ini" 01/12/2026 31/12/2026 "$work/regional-ref" --copiar-filiais
check_export "$work/regional-ref"
no_packages
declare -A before=()
for n in 1 2 3; do
  for m in PreparaExporListPrGR CompactaExpListaPr FinalizaExpListaPr; do
    before[$n.$m]=$(calls $n $m)
  done
done
run_export "$work/lb.ini" 01/12/2026 31/12/2026 "$work/regional-lb" --copiar-filiais
check_export "$work/regional-lb"
same_tables "$work/regional-ref" "$work/regional-lb"
no_packages
# Round robin: the steps of the regions' packages were served by several instances, so packages
# prepared on one instance were compacted or finished on another. (With three instances and
# three calls per region a step may land on the same instance every time.)
declare -A used=()
for m in PreparaExporListPrGR CompactaExpListaPr FinalizaExpListaPr; do
  c1=$(($(calls 1 $m) - ${before[1.$m]})) c2=$(($(calls 2 $m) - ${before[2.$m]})) c3=$(($(calls 3 $m) - ${before[3.$m]}))
  echo "  $m: instância 1 $c1, instância 2 $c2, instância 3 $c3"
  [ $((c1 + c2 + c3)) -eq "$regions" ] || fail "$m chamado $((c1 + c2 + c3)) vez(es) para $regions regiões"
  for n in 1 2 3; do
    c="c$n"
    [ "${!c}" -eq 0 ] || used[$n]=1
  done
done
[ "${#used[@]}" -ge 2 ] || fail "os pacotes das regiões não foram repartidos entre as instâncias"

echo "scaleouttest: instância parada (SIGTERM) no meio da exportação regional"
marks=$(($(calls 1 PreparaExporListPrGR) + $(calls 2 PreparaExporListPrGR) + $(calls 3 PreparaExporListPrGR)))
run_export "$work/lb.ini" 01/12/2026 31/12/2026 "$work/regional-stop" --copiar-filiais &
export_pid=$!
# The moment the first region's preparation of this export has been served; its instance stops.
stopped=
for _ in $(seq 1 2000); do
  if [ $(($(calls 1 PreparaExporListPrGR) + $(calls 2 PreparaExporListPrGR) + $(calls 3 PreparaExporListPrGR))) -gt "$marks" ]; then
    stopped=$(grep "rdmExportaListaPr/PreparaExporListPrGR HTTP" "$work/haproxy.log" | tail -n 1 |
      sed -E 's/.*xplappserver\/app([0-9]).*/\1/')
    break
  fi
  kill -0 $export_pid 2>/dev/null || break
  sleep 0.005
done
kill -0 $export_pid 2>/dev/null && [ -n "$stopped" ] ||
  fail "a exportação regional terminou antes da parada; o teste não parou nada"
echo "  instância $stopped parada"
stop_instance "$stopped"
wait $export_pid || true
check_export "$work/regional-stop"
same_tables "$work/regional-ref" "$work/regional-stop"
no_packages
start_instance "$stopped"

echo "scaleouttest: instância drenada no balanceador e parada (SIGTERM) durante uma exportação direta grande"
sql "UPDATE PARAMGERAL SET IDSISDOS = '2'"
"$bin/xplbench_genrows" --settings "$work/db.ini" --rows "${XPL_SCALEOUT_ROWS:-200000}" >/dev/null
branch=0001 client_ini "$work/single.ini" "$port2"
branch=0001 client_ini "$work/lb.ini" "$lb_port"
run_export "$work/single.ini" 01/01/2030 31/12/2030 "$work/large-ref"
check_export "$work/large-ref"
# The instance serving an export's GetListaPreco (its one long call): the first instance with an
# established connection, twice a moment apart (a health check's connection lasts a millisecond),
# once the folder check's SetDiretorio (the call before it) went by. Empty when none was found.
serving_instance() { # $1: pid of the export
  local marks n port_var
  marks=$(($(calls 1 SetDiretorio) + $(calls 2 SetDiretorio) + $(calls 3 SetDiretorio)))
  for _ in $(seq 1 4000); do
    kill -0 "$1" 2>/dev/null || return 0
    if [ $(($(calls 1 SetDiretorio) + $(calls 2 SetDiretorio) + $(calls 3 SetDiretorio))) -gt "$marks" ]; then
      for n in 1 2 3; do
        port_var="port$n"
        if [ -n "$(ss -Htn state established "( sport = :${!port_var} )")" ] && sleep 0.05 &&
          [ -n "$(ss -Htn state established "( sport = :${!port_var} )")" ]; then
          echo "$n"
          return 0
        fi
      done
    fi
    sleep 0.01
  done
}
haproxy_cmd() { # a command of the balancer's runtime API; prints the answer
  /usr/bin/python3 - "$work/haproxy.sock" "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
out = b""
while chunk := s.recv(65536):
    out += chunk
print(out.decode())
PY
}
sessions_of() { # current connections of the balancer to instance $1
  haproxy_cmd "show stat" | awk -F, -v s="app$1" '$1 == "xplappserver" && $2 == s { print $5 }'
}
# A planned stop behind the balancer: the instance is drained there (no new calls, its calls run
# on), stopped once its calls are done, and put back into service after its restart.
run_export "$work/lb.ini" 01/01/2030 31/12/2030 "$work/large-stop" &
export_pid=$!
stopped=$(serving_instance $export_pid)
[ -n "$stopped" ] || fail "nenhuma chamada em curso encontrada para parar"
echo "  instância $stopped drenada no balanceador com uma chamada em curso, depois parada"
haproxy_cmd "set server xplappserver/app$stopped state drain" >/dev/null
for _ in $(seq 1 3000); do
  [ "$(sessions_of "$stopped")" = 0 ] && break
  sleep 0.1
done
stop_instance "$stopped"
wait $export_pid || true
check_export "$work/large-stop"
grep "rdmExportaListaPr/GetListaPreco HTTP" "$work/haproxy.log" | tail -n 1 | grep -q "xplappserver/app$stopped .* 200 " ||
  fail "a chamada em curso na instância $stopped não foi respondida por ela"
same_tables "$work/large-ref" "$work/large-stop"
start_instance "$stopped"
haproxy_cmd "set server xplappserver/app$stopped state ready" >/dev/null

echo "scaleouttest: /ping, /ready e /metrics com todos os trabalhadores ocupados"
# Every worker of instance 1 busy with a large GetListaPreco whose caller reads nothing (each
# worker waits on its full socket); the connect check, the readiness check and the metrics are
# still answered at once, directly and through the balancer, and the metrics are read back by a
# strict parser of their text format.
/usr/bin/python3 - "$port1" "$lb_port" 4 <<'PY' || fail "verificação com os trabalhadores ocupados falhou"
import http.client, json, os, re, socket, sys, time
port, lb, workers = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
def post(path, args, token=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    c.request("POST", path, json.dumps({"args": args}), headers)
    return c.getresponse().read().decode()
reply = post("/call/Xpl.rdmSessao/Entrar", [{"t": "s", "v": "servico"}, {"t": "s", "v": os.environ["XPL_SERVICE_PASSWORD"]}])
head, _, payload = reply.partition("\n")
assert json.loads(head)["ok"], head
token = payload.split("\n")[0]
args = [{"t": "s", "v": "T"}, {"t": "s", "v": "0001"}, {"t": "d", "v": "2030-01-01"}, {"t": "d", "v": "2030-12-31"},
        {"t": "s", "v": "2"}, {"t": "s", "v": "T"}, {"t": "s", "v": ""}]
body = json.dumps({"args": args}).encode()
stalled = []
for _ in range(workers):
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.sendall(b"POST /call/Xpl04810.rdmExportaListaPr/GetListaPreco HTTP/1.1\r\nHost: x\r\n"
              b"Authorization: Bearer " + token.encode() + b"\r\nContent-Type: application/json\r\n"
              b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    stalled.append(s)
def get(p, path):
    start = time.monotonic()
    c = http.client.HTTPConnection("127.0.0.1", p, timeout=10)
    c.request("GET", path)
    r = c.getresponse()
    return r.status, r.read().decode(), time.monotonic() - start
line = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\]|\\.)*"(,[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\]|\\.)*")*)?\})? (?P<v>[-+0-9.eE]+|\+Inf)$')
def metrics(text):
    values, types = {}, {}
    for l in text.splitlines():
        if m := re.match(r"^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram)$", l):
            types[m[1]] = m[2]
        elif re.match(r"^# HELP [a-zA-Z_:][a-zA-Z0-9_:]* .+$", l):
            pass
        elif m := line.match(l):
            family = re.sub(r"_(bucket|sum|count)$", "", m[1]) if m[1] not in types else m[1]
            assert family in types, "amostra sem TYPE: " + l
            values[m[1] + (m[2] or "")] = float(m["v"])
        else:
            raise AssertionError("linha fora do formato: " + l)
    return values
busy = 0
for _ in range(200):
    status, text, _ = get(port, "/metrics")
    busy = metrics(text).get("xpl_busy_workers", 0)
    if busy >= workers:
        break
    time.sleep(0.05)
assert busy >= workers, f"só {busy} trabalhadores ocupados"
slowest = 0
for p, path, want in [(port, "/ping", "pong"), (port, "/ready", "pronto"), (port, "/metrics", "xpl_busy_workers"),
                      (lb, "/ping", "pong")]:
    status, text, took = get(p, path)
    assert status == 200 and want in text, f"{path}: {status} {text[:80]}"
    slowest = max(slowest, took)
assert slowest < 1.0, f"resposta em {slowest:.2f} s"
values = metrics(get(port, "/metrics")[1])
assert values['xpl_calls_total{method="Xpl.rdmSessao.Entrar",outcome="ok"}'] >= 1
status, _, _ = get(lb, "/metrics")
assert status == 403, f"/metrics pelo balanceador: {status}"
for s in stalled:
    s.close()
print(f"  {int(busy)} trabalhadores ocupados; /ping, /ready e /metrics em até {slowest * 1000:.0f} ms; {len(values)} amostras lidas")
PY

echo "scaleouttest: instância parada com SIGSTOP no meio de uma exportação"
# A hung instance: the balancer's health check takes it out and closes its connections, so the
# export fails within seconds (not after its call's limit), its table stays readable, and the
# next export is served by the other instances.
run_export "$work/lb.ini" 01/01/2030 31/12/2030 "$work/hung" &
export_pid=$!
hung=$(serving_instance $export_pid)
[ -n "$hung" ] || fail "nenhuma chamada em curso encontrada para suspender"
kill -STOP "${pids[app$hung]}"
hung_at=$(date +%s.%N)
wait $export_pid || true
took=$(echo "$(date +%s.%N) - $hung_at" | bc -l)
[ "$(cat "$work/hung.rc")" -gt 1 ] || fail "a exportação com a instância suspensa não falhou (código $(cat "$work/hung.rc"))"
echo "  instância $hung suspensa; a exportação falhou após $(printf %.1f "$took") s: $(grep -v '^$' "$work/hung.out" | tail -n 1 | cut -c1-160)"
[ "$(echo "$took < 30" | bc)" -eq 1 ] || fail "a falha levou $took s"
/usr/bin/python3 - "$work/hung/U400.dbf" <<'PY' || fail "a tabela da exportação interrompida não é legível"
import sys, dbfread
rows = sum(1 for _ in dbfread.DBF(sys.argv[1], encoding="cp850", char_decode_errors="strict"))
print(f"  tabela interrompida legível: {rows} linha(s)")
PY
run_export "$work/lb.ini" 01/01/2030 31/12/2030 "$work/after-hung"
check_export "$work/after-hung"
same_tables "$work/large-ref" "$work/after-hung"
kill -CONT "${pids[app$hung]}"
echo "scaleouttest: ok"
