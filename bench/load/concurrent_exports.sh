#!/usr/bin/env bash
# Load benchmark: many purchasing users exporting at once against one application server on
# PostgreSQL. A throwaway PostgreSQL server gets the company database and N generated price
# rows; one xplappserver serves it on loopback. One headless direct export is the reference;
# then C exports of the same selection start together, each into its own folder, each bounded
# by a time limit. Prints the times, the server's peak memory and, for every table, whether it
# is byte for byte the reference (the header's last-update date aside) and its row count read
# back by dbfread. Prints figures, never asserts times; exits 1 when an export failed or a
# table differs.
#   bench/load/concurrent_exports.sh [--clients C] [--rows N] [--limit SECONDS] [--rounds R]
#   (defaults 20, 100000, 900, 1; with R > 1 the C exports are repeated R times against the same
#   server, which shows whether its resident memory keeps growing; XPL_BIN=<bin folder> skips the build; XPL_BENCH_KEEP=1 keeps
#   the work folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
clients=20
rows=100000
limit=900
rounds=1
while [ $# -gt 0 ]; do
  case "$1" in
    --clients) clients=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "uso: $0 [--clients C] [--rows N] [--limit SEGUNDOS] [--rounds R]" >&2; exit 3 ;;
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

work=$(mktemp -d /tmp/xpl-load.XXXXXX)
chmod 755 "$work"
server_pid=
export_pids=()
cleanup() {
  # timeout passes the signal on to its export.
  for f in "$work"/*.pid; do
    if [ -e "$f" ]; then kill "$(cat "$f")" 2>/dev/null || true; fi
  done
  for pid in "${export_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  stop_test_pg
  if [ -n "${XPL_BENCH_KEEP:-}" ]; then echo "Pasta de trabalho mantida: $work"; else rm -rf "$work"; fi
}
# Replaced by tools/testpg.sh once its server runs; called from the exit trap.
# shellcheck disable=SC2317
stop_test_pg() { :; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source-path=SCRIPTDIR source=../../tools/testpg.sh
source "$root/tools/testpg.sh"
[ -n "${XPL_TEST_PG:-}" ] || { echo "PostgreSQL 15 é necessário para esta medição." >&2; exit 2; }
pg_host=$(sed -E 's/.*host=([^ ]+).*/\1/' <<<"$XPL_TEST_PG")
pg_port=$(sed -E 's/.*port=([^ ]+).*/\1/' <<<"$XPL_TEST_PG")
pg_name=$(sed -E 's/.*dbname=([^ ]+).*/\1/' <<<"$XPL_TEST_PG")
pg_user=$(sed -E 's/.*user=([^ ]+).*/\1/' <<<"$XPL_TEST_PG")
database=$(printf '[Database]\nDriver=QPSQL\nHost=%s\nPort=%s\nDatabase=%s\nUser=%s\n' \
  "$pg_host" "$pg_port" "$pg_name" "$pg_user")

now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc -l | xargs printf %.2f; }

mkdir -p "$work/templates" "$work/work" "$work/ref"
printf '%s\n' "$database" >"$work/db.ini"
"$bin/xplmakedb" --settings "$work/db.ini" --replace >"$work/makedb.log"
bench_password=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(18))')
XPL_BENCH_PASSWORD="$bench_password" "$bin/xplmakedb" --settings "$work/db.ini" --user bench --export-right \
  --password-env XPL_BENCH_PASSWORD >>"$work/makedb.log"
start=$(now)
"$bin/xplbench_genrows" --settings "$work/db.ini" --rows "$rows" >"$work/genrows.log"
echo "Banco: $rows linha(s) geradas em PostgreSQL em $(seconds "$start" "$(now)") s"
"$bin/maketemplate" "$root/db/u400_fields.csv" "$work/templates/U400.dbf" >/dev/null

threads=$((clients > 20 ? clients : 20))
printf '[Server]\nAddress=127.0.0.1\nPort=0\nThreads=%s\n%s\n' "$threads" "$database" >"$work/appserver.ini"
setpriv --pdeathsig TERM "$bin/xplappserver" --settings "$work/appserver.ini" --port 0 --port-file "$work/port" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do [ -s "$work/port" ] && break; kill -0 "$server_pid" 2>/dev/null || break; sleep 0.05; done
[ -s "$work/port" ] || { cat "$work/server.log" >&2; echo "O servidor de aplicação não iniciou." >&2; exit 2; }
port=$(cat "$work/port")
(umask 077; printf '[AppServer]\nHost=127.0.0.1\nPort=%s\nUser=bench\nPassword=%s\n[Client]\nBranch=0001\nWorkingDirectory=work/\n[Export]\nTemplateDirectory=templates/\n%s\n' \
  "$port" "$bench_password" "$database" >"$work/host.ini")

# One export into $1 with its outputs beside it: rc (exit code), times (start end), out, err,
# peak (client peak KiB). Bounded by the time limit; a killed export records 124 or 137.
run_export() {
  local dir=$1
  local t0 rc=0
  t0=$(now)
  timeout --kill-after=10 "$limit" /usr/bin/time -o "$dir.peak" -f '%M' \
    "$bin/xplexport" --settings "$work/host.ini" --diretorio "$dir" \
    --data-inicial 01/01/2030 --data-final 31/12/2030 --sim >"$dir.out" 2>"$dir.err" &
  echo $! >"$dir.pid"
  wait $! || rc=$?
  rm -f "$dir.pid" # its id may be reused once it has ended
  echo "$t0 $(now)" >"$dir.times"
  echo "$rc" >"$dir.rc"
}

echo "Carga da máquina antes da medição (1/5/15 min): $(cut -d' ' -f1-3 /proc/loadavg) em $(nproc) núcleos"
run_export "$work/ref"
ref_rc=$(cat "$work/ref.rc")
read -r t0 t1 <"$work/ref.times"
single_s=$(seconds "$t0" "$t1")
single_peak=$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")
echo "Exportação de um usuário: ${single_s} s, código de saída $ref_rc, pico do servidor ${single_peak} KiB"
if [ "$ref_rc" -gt 1 ]; then
  cat "$work/ref.err" >&2
  echo "A exportação de referência falhou; a medição com vários usuários não foi feita." >&2
  exit 1
fi

: >"$work/exports.txt"
for round in $(seq 1 "$rounds"); do
  # All exports of a round wait for its go file, so they start within a few milliseconds.
  for i in $(seq -w 1 "$clients"); do
    name="r${round}c$i"
    mkdir -p "$work/$name"
    echo "$name" >>"$work/exports.txt"
    (
      for _ in $(seq 1 6000); do [ -e "$work/go$round" ] && break; sleep 0.005; done
      run_export "$work/$name"
    ) &
    export_pids+=($!)
  done
  sleep 0.5
  wall0=$(now)
  touch "$work/go$round"
  for pid in "${export_pids[@]}"; do wait "$pid" || true; done
  wall1=$(now)
  export_pids=()
  rss=$(awk '/VmRSS/ {print $2}' "/proc/$server_pid/status")
  echo "Rodada $round: $clients exportações ao mesmo tempo em $(seconds "$wall0" "$wall1") s de relógio;" \
    "servidor residente depois: $rss KiB"
done
server_peak=$(awk '/VmHWM/ {print $2}' "/proc/$server_pid/status")
server_threads=$(awk '/Threads/ {print $2}' "/proc/$server_pid/status")
server_rss=$(awk '/VmRSS/ {print $2}' "/proc/$server_pid/status")
# utime + stime of the server process, in clock ticks.
server_cpu=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.1f", ($14 + $15) / hz}' "/proc/$server_pid/stat")
kill "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=

/usr/bin/python3 - "$work" "$clients" "$rows" "$single_s" "$server_peak" "$single_peak" "$server_threads" \
  "$server_rss" "$server_cpu" <<'PY'
import os, re, statistics, sys
from multiprocessing import Pool

import dbfread

work, clients, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
single_s, server_peak, single_peak, threads = float(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6]), sys.argv[7]
server_rss, server_cpu = int(sys.argv[8]), sys.argv[9]


def read(path):
    with open(path, "rb") as f:
        return f.read()


names = ["ref"] + read(os.path.join(work, "exports.txt")).decode().split()
total = len(names) - 1


def masked(data):
    # Bytes 1-3 of a table's header hold the date it was last written (YY MM DD).
    return data[:1] + b"\0\0\0" + data[4:] if len(data) >= 4 else data


def config_lines(data):
    # EXPORTA.CFG differs only in the time it was written.
    return [l for l in data.split(b"\r\n") if not l.startswith((b"DATA=", b"HORA="))]


def check(name):
    folder = os.path.join(work, name)
    table = os.path.join(folder, "U400.dbf")
    result = {"name": name, "files": sorted(os.listdir(folder)) if os.path.isdir(folder) else []}
    if not os.path.exists(table):
        result.update(rows=None, deleted=None, header=None, summary=None)
        return result
    result["unreadable"] = None
    try:
        dbf = dbfread.DBF(table, encoding="cp850", char_decode_errors="strict", ignore_missing_memofile=True)
        result["rows"] = sum(1 for _ in dbf)
        result["deleted"] = sum(1 for _ in dbf.deleted)
        result["header"] = dbf.header.numrecords
    except Exception as error:  # a table the reader cannot read is a finding, not a crash
        result.update(rows=None, deleted=None, header=None, unreadable=f"{type(error).__name__}: {error}")
    # The count that the command itself reported for this table in its summary.
    line = next((l for l in read(folder + ".out").decode("utf-8", "replace").splitlines()
                 if l.strip().startswith(table + ":")), "")
    result["summary"] = int(line.rsplit(":", 1)[1].split()[0]) if line else None
    return result


with Pool(min(os.cpu_count() or 2, 8)) as pool:
    checks = {c["name"]: c for c in pool.map(check, names)}

ref_dir = os.path.join(work, "ref")
ref_table = masked(read(os.path.join(ref_dir, "U400.dbf")))
ref_cfg = os.path.join(ref_dir, "EXPORTA.CFG")
ref_cfg = config_lines(read(ref_cfg)) if os.path.exists(ref_cfg) else None
ref = checks["ref"]
ref_rc = int(read(os.path.join(work, "ref.rc")))
print(f"Referência: {ref['rows']} linha(s) lidas pelo dbfread (cabeçalho {ref['header']}, "
      f"{ref['deleted']} apagada(s), resumo do comando {ref['summary']}) de {rows} geradas; "
      f"arquivos {', '.join(ref['files'])}")

failures = 0
ref_complete = ref["rows"] == rows and ref["summary"] == rows
if not ref_complete:
    print(f"  A referência não tem as {rows} linha(s) geradas.")
times, peaks, codes = [], [], {}
for name in names[1:]:
    folder = os.path.join(work, name)
    rc = int(read(folder + ".rc"))
    t0, t1 = map(float, read(folder + ".times").split())
    times.append(t1 - t0)
    peak = read(folder + ".peak").strip().splitlines()
    if peak and peak[-1].isdigit():
        peaks.append(int(peak[-1]))
    codes[rc] = codes.get(rc, 0) + 1
    c = checks[name]
    problems = []
    if rc != ref_rc:
        problems.append(f"código de saída {rc} (referência {ref_rc})")
    table = os.path.join(folder, "U400.dbf")
    if not os.path.exists(table):
        problems.append("sem U400.dbf")
    else:
        data = masked(read(table))
        if data != ref_table:
            diff = next((i for i, (a, b) in enumerate(zip(data, ref_table)) if a != b), min(len(data), len(ref_table)))
            problems.append(f"U400.dbf difere da referência a partir do byte {diff} "
                            f"({len(data)} contra {len(ref_table)} bytes)")
        if c["unreadable"]:
            problems.append(f"ilegível pelo dbfread ({c['unreadable']})")
        if c["rows"] != ref["rows"] or c["header"] != ref["header"] or c["summary"] != c["rows"]:
            problems.append(f"{c['rows']} linha(s), cabeçalho {c['header']}, resumo {c['summary']} "
                            f"(referência {ref['rows']})")
    cfg = os.path.join(folder, "EXPORTA.CFG")
    if ref_cfg is not None and (not os.path.exists(cfg) or config_lines(read(cfg)) != ref_cfg):
        problems.append("EXPORTA.CFG ausente ou diferente")
    if c["files"] != ref["files"]:
        problems.append(f"arquivos {c['files']} (referência {ref['files']})")
    if problems:
        failures += 1
        err = read(folder + ".err").decode("utf-8", "replace").strip().splitlines() if rc != ref_rc else []
        print(f"  {name}: " + "; ".join(problems) + (f" — {err[-1]}" if err else ""))

times.sort()
med = statistics.median(times)
print(f"Por exportação: mín {times[0]:.2f} s, mediana {med:.2f} s, máx {times[-1]:.2f} s "
      f"(mediana/um usuário = {med / single_s:.2f}; máx/um usuário = {times[-1] / single_s:.2f}, meta <= 3)")
print("Códigos de saída: " + ", ".join(f"{k}: {v}" for k, v in sorted(codes.items())))
print(f"Pico de memória do servidor (VmHWM): {server_peak} KiB com {clients} usuários, "
      f"{single_peak} KiB após um usuário ({server_peak / single_peak:.2f}x; meta <= 1 GB); {threads} threads")
print(f"Memória residente do servidor depois das exportações (VmRSS): {server_rss} KiB; "
      f"CPU do servidor: {server_cpu} s")
# The server logs each reply's size and its own time; the first reply is the reference's.
replies = [(int(b), int(ms)) for b, ms in re.findall(
    r"GetListaPreco ok (\d+) registros (\d+) ms", read(os.path.join(work, "server.log")).decode("utf-8", "replace"))]
if len(replies) == total + 1:
    ms = sorted(m for _, m in replies[1:])
    print(f"Resposta GetListaPreco: {replies[0][0]} registros; no servidor {replies[0][1]} ms para um usuário, "
          f"com {clients}: mín {ms[0]} ms, mediana {statistics.median(ms):.0f} ms, máx {ms[-1]} ms")
if peaks:
    print(f"Pico de memória de cada xplexport: mín {min(peaks)} KiB, máx {max(peaks)} KiB")
print(f"Tabelas idênticas à referência e completas: {total - failures} de {total}")
sys.exit(1 if failures or not ref_complete else 0)
PY
