#!/usr/bin/env bash
# Scale-out benchmark: three application servers behind the shipped HAProxy configuration
# (packaging/haproxy/xplappserver.cfg) over one throwaway PostgreSQL 15 with its default
# max_connections, against one server alone on the same machine. Prints, each beside its aim:
#   1. C headless direct exports of N generated rows started together, once against one instance
#      and once through the balancer over three: failures, wall time and the throughput ratio
#      (exports per second over three : over one; aim >= 2.5 with 0 failures), every table
#      compared with a single-user export;
#   2. S sign-ins at once through the balancer: the slowest (aim: all within 10 s);
#   3. an instance stopped with SIGSTOP while it streams to K exports: how long its callers take
#      to fail (aim: within 70 s), their tables readable, the next export served by the others.
# Prints figures and asserts no times; exits 1 when an export that should succeed failed or a
# table differs. Three instances on one machine share its cores and its one database server, so
# the ratio here is bounded by the machine, not by the design: run it with the instances on
# their own machines for the real figure.
#   bench/load/scaleout.sh [--clients C] [--rows N] [--signins S] [--hung K] [--limit SECONDS]
#   (defaults 100, 100000, 200, 6, 900; XPL_BIN=<bin folder> skips the build, XPL_BENCH_KEEP=1
#   keeps the work folder, XPL_BENCH_DIRECT=1 goes to PostgreSQL without PgBouncer)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
clients=100 rows=100000 signins=200 hung=6 limit=900
while [ $# -gt 0 ]; do
  case "$1" in
    --clients) clients=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    --signins) signins=$2; shift 2 ;;
    --hung) hung=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    *) echo "uso: $0 [--clients C] [--rows N] [--signins S] [--hung K] [--limit SEGUNDOS]" >&2; exit 3 ;;
  esac
done
if [ -z "${XPL_BIN:-}" ]; then
  build="$root/build/release"
  [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  ninja -C "$build" xplappserver xplexport xplmakedb maketemplate xplbench_genrows >/dev/null
  bin="$build/bin"
else
  bin=$XPL_BIN
fi
command -v haproxy >/dev/null || { echo "haproxy é necessário para esta medição (tools/setup.sh)." >&2; exit 2; }

work=$(mktemp -d /tmp/xpl-scaleout-bench.XXXXXX)
chmod 755 "$work"
declare -A pids=()
cleanup() {
  for name in "${!pids[@]}"; do
    kill -CONT "${pids[$name]}" 2>/dev/null || true
    kill "${pids[$name]}" 2>/dev/null && wait "${pids[$name]}" 2>/dev/null || true
  done
  stop_test_pgbouncer
  stop_test_pg
  if [ -n "${XPL_BENCH_KEEP:-}" ]; then echo "Pasta de trabalho mantida: $work"; else rm -rf "$work"; fi
}
# shellcheck disable=SC2317
stop_test_pg() { :; }
# shellcheck disable=SC2317
stop_test_pgbouncer() { :; }
trap cleanup EXIT
trap 'exit 130' INT TERM
# shellcheck source-path=SCRIPTDIR source=../../tools/testpg.sh
source "$root/tools/testpg.sh"
[ -n "${XPL_TEST_PG:-}" ] || { echo "PostgreSQL 15 é necessário para esta medição." >&2; exit 2; }
field() { sed -E "s/.*$1=([^ ]+).*/\1/" <<<"$XPL_TEST_PG"; }
direct=$(printf '[Database]\nDriver=QPSQL\nHost=%s\nPort=%s\nDatabase=%s\nUser=%s\n' \
  "$(field host)" "$(field port)" "$(field dbname)" "$(field user)")
database=$direct
# Servers and clients through PgBouncer in transaction pooling, as docs/scale-out.md advises; a
# pool that covers the streams of three instances' workers.
if [ -z "${XPL_BENCH_DIRECT:-}" ]; then
  XPL_PGBOUNCER_POOL_SIZE=${XPL_PGBOUNCER_POOL_SIZE:-40}
  # shellcheck source-path=SCRIPTDIR source=../../tools/testpgbouncer.sh
  source "$root/tools/testpgbouncer.sh"
  if [ -n "${XPL_TEST_PGBOUNCER:-}" ]; then
    bouncer() { sed -E "s/.*$1=([^ ]+).*/\1/" <<<"$XPL_TEST_PGBOUNCER"; }
    database=$(printf '[Database]\nDriver=QPSQL\nHost=%s\nPort=%s\nDatabase=%s\nUser=%s\n' \
      "$(bouncer host)" "$(bouncer port)" "$(field dbname)" "$(field user)")
    echo "Servidores e clientes pelo PgBouncer (transaction pooling, pool de $XPL_PGBOUNCER_POOL_SIZE)"
  fi
fi
now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc -l | xargs printf %.2f; }
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 1 400); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.05; done
  echo "Nada respondeu na porta $1." >&2; exit 2
}

mkdir -p "$work/templates"
printf '%s\n' "$direct" >"$work/db.ini"
"$bin/xplmakedb" --settings "$work/db.ini" --replace >/dev/null
password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
XPL_BENCH_PASSWORD="$password" "$bin/xplmakedb" --settings "$work/db.ini" --user bench --export-right \
  --password-env XPL_BENCH_PASSWORD >/dev/null
"$bin/xplbench_genrows" --settings "$work/db.ini" --rows "$rows" >/dev/null
"$bin/maketemplate" "$root/db/u400_fields.csv" "$work/templates/U400.dbf" >/dev/null
echo "PostgreSQL max_connections: $(psql -qtAX -h "$(field host)" -p "$(field port)" -U "$(field user)" -d "$(field dbname)" -c 'SHOW max_connections')"

ports=()
for n in 1 2 3; do
  ports[n]=$(free_port)
  (umask 077; printf '[Server]\nAddress=127.0.0.1\nTrustedProxies=127.0.0.1\n%s\n[Log]\nFile=%s\n' "$database" "$work/app$n.log") \
    >"$work/app$n.ini"
  setpriv --pdeathsig TERM "$bin/xplappserver" --settings "$work/app$n.ini" --port "${ports[n]}" >"$work/app$n.out" 2>&1 &
  pids[app$n]=$!
  wait_port "${ports[n]}"
done
lb=$(free_port)
sed -e "s/^\( *log\) \/dev\/log local0/\1 stderr format raw local0/" -e "s/bind 127.0.0.1:8211/bind 127.0.0.1:$lb/" \
  -e "s|stats socket /run/haproxy/admin.sock |stats socket $work/haproxy.sock |" \
  -e "s/^\( *server app2\) 127.0.0.1:8222\(.*\)$/&\n    server app3 127.0.0.1:${ports[3]}\2/" \
  -e "s/track xplappserver\/app2$/track xplappserver\/app3/" \
  -e "s/127.0.0.1:8221/127.0.0.1:${ports[1]}/" -e "s/127.0.0.1:8222/127.0.0.1:${ports[2]}/" \
  "$root/packaging/haproxy/xplappserver.cfg" >"$work/haproxy.cfg"
haproxy -db -f "$work/haproxy.cfg" >"$work/haproxy.log" 2>&1 &
pids[haproxy]=$!
wait_port "$lb"
sleep 2.5 # the health checks have seen every instance

host_ini() { # $1: file, $2: port
  (umask 077; printf '[AppServer]\nHost=127.0.0.1\nPort=%s\nUser=bench\nPassword=%s\n[Client]\nBranch=0001\nWorkingDirectory=%s\n[Export]\nTemplateDirectory=%s\n%s\n' \
    "$2" "$password" "$work/clientwork/" "$work/templates/" "$database" >"$1")
}
host_ini "$work/one.ini" "${ports[1]}"
host_ini "$work/lb.ini" "$lb"
run_export() { # $1: settings, $2: folder; writes folder.rc and folder.times
  local t0 rc=0
  mkdir -p "$2"
  t0=$(now)
  timeout --kill-after=10 "$limit" "$bin/xplexport" --settings "$1" --diretorio "$2" --data-inicial 01/01/2030 \
    --data-final 31/12/2030 --sim >"$2.out" 2>&1 || rc=$?
  echo "$t0 $(now)" >"$2.times"
  echo "$rc" >"$2.rc"
}
crowd() { # $1: settings, $2: name; C exports started together; prints the wall time
  local pids_=() i t0
  for i in $(seq 1 "$clients"); do
    (for _ in $(seq 1 6000); do [ -e "$work/go-$2" ] && break; sleep 0.005; done; run_export "$1" "$work/$2/$i") &
    pids_+=($!)
  done
  sleep 1
  t0=$(now)
  touch "$work/go-$2"
  for i in "${pids_[@]}"; do wait "$i" || true; done
  seconds "$t0" "$(now)"
}
compare() { # $1: name; failures and tables differing from the reference
  /usr/bin/python3 - "$work/ref/U400.dbf" "$work/$1" "$clients" <<'PY'
import sys
ref = open(sys.argv[1], "rb").read()
failed = differ = 0
for i in range(1, int(sys.argv[3]) + 1):
    if int(open(f"{sys.argv[2]}/{i}.rc").read()) > 1:
        failed += 1
        continue
    got = open(f"{sys.argv[2]}/{i}/U400.dbf", "rb").read()
    differ += ref[:1] + ref[4:] != got[:1] + got[4:]
print(failed, differ)
PY
}

echo "Carga da máquina (1/5/15 min): $(cut -d' ' -f1-3 /proc/loadavg) em $(nproc) núcleos"
run_export "$work/one.ini" "$work/ref"
[ "$(cat "$work/ref.rc")" -le 1 ] || { cat "$work/ref.out" >&2; echo "A exportação de referência falhou." >&2; exit 1; }
read -r t0 t1 <"$work/ref.times"
echo "Uma exportação de $rows linhas, um usuário: $(seconds "$t0" "$t1") s"

status=0
one_s=$(crowd "$work/one.ini" one)
read -r one_failed one_differ < <(compare one)
echo "1. $clients exportações ao mesmo tempo, uma instância: ${one_s} s, $one_failed falha(s), $one_differ tabela(s) diferente(s)"
three_s=$(crowd "$work/lb.ini" three)
read -r three_failed three_differ < <(compare three)
echo "   $clients exportações ao mesmo tempo, três instâncias pelo balanceador: ${three_s} s, $three_failed falha(s)" \
  "(meta 0), $three_differ tabela(s) diferente(s)"
ratio=$(echo "($clients - $three_failed) / $three_s / (($clients - $one_failed) / $one_s)" | bc -l | xargs printf %.2f)
echo "   vazão três : uma = $ratio (meta >= 2.5)"
[ "$three_failed" -eq 0 ] && [ "$three_differ" -eq 0 ] || status=1

/usr/bin/python3 - "$lb" "$signins" "$password" <<'PY' || status=1
import http.client, json, sys, threading, time
port, count, password = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
times, errors, go = [], [], threading.Event()
def sign_in():
    go.wait()
    start = time.monotonic()
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        c.request("POST", "/call/Xpl.rdmSessao/Entrar",
                  json.dumps({"args": [{"t": "s", "v": "bench"}, {"t": "s", "v": password}]}),
                  {"Content-Type": "application/json"})
        head = c.getresponse().read().decode().split("\n", 1)[0]
        (times if json.loads(head)["ok"] else errors).append(time.monotonic() - start)
    except Exception as error:
        errors.append(str(error))
threads = [threading.Thread(target=sign_in) for _ in range(count)]
for t in threads:
    t.start()
go.set()
for t in threads:
    t.join()
slowest = max(times) if times else float("nan")
print(f"2. {count} entradas ao mesmo tempo pelo balanceador: {len(times)} aceitas, {len(errors)} falha(s); "
      f"mediana {sorted(times)[len(times) // 2]:.2f} s, a mais lenta {slowest:.2f} s (meta: todas em até 10 s)")
sys.exit(1 if errors else 0)
PY

# 3. K exports through the balancer; instance 1 stopped while it streams to at least one of them.
pids_=()
for i in $(seq 1 "$hung"); do run_export "$work/lb.ini" "$work/hung/$i" & pids_+=($!); done
for _ in $(seq 1 6000); do
  [ -n "$(ss -Htn state established "( sport = :${ports[1]} )")" ] && sleep 0.2 &&
    [ -n "$(ss -Htn state established "( sport = :${ports[1]} )")" ] && break
  sleep 0.01
done
kill -STOP "${pids[app1]}"
stopped_at=$(now)
for i in "${pids_[@]}"; do wait "$i" || true; done
/usr/bin/python3 - "$work/hung" "$hung" "$stopped_at" <<'PY' || status=1
import os, sys, dbfread
folder, count, stopped = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
failed = []
for i in range(1, count + 1):
    rc = int(open(f"{folder}/{i}.rc").read())
    end = float(open(f"{folder}/{i}.times").read().split()[1])
    if rc > 1:
        table = f"{folder}/{i}/U400.dbf"
        # A call that failed before the table was started leaves none.
        rows = (sum(1 for _ in dbfread.DBF(table, encoding="cp850", char_decode_errors="strict"))
                if os.path.exists(table) else "sem tabela")
        failed.append((end - stopped, rows))
print(f"3. instância suspensa (SIGSTOP) durante {count} exportações: {len(failed)} chamador(es) dela falharam, "
      f"o mais lento {max(t for t, _ in failed) if failed else float('nan'):.1f} s depois (meta: em até 70 s); "
      f"tabelas legíveis (linhas: {', '.join(str(r) for _, r in failed)}); {count - len(failed)} terminaram bem")
sys.exit(0 if failed else 1)
PY
run_export "$work/lb.ini" "$work/after"
echo "   a exportação seguinte, pelas outras instâncias: código $(cat "$work/after.rc")"
[ "$(cat "$work/after.rc")" -le 1 ] || status=1
kill -CONT "${pids[app1]}"
exit $status
