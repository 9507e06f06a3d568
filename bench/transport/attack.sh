#!/usr/bin/env bash
# Transport benchmark: a real application server on loopback over the demo database, fed 16 MiB
# of hostile JSON in several forms, header floods and 200 slowloris connections, while good calls
# are timed; then guesses with own sign-ins between them, 8 and 64 slow readers of a 200,000-row
# reply, and one address holding every connection it may. Prints the server's memory peak above
# its idle figure, good-call times against the idle ones, and memory after the attacks against
# idle; asserts nothing.
#   bench/transport/attack.sh           (release build in build/release, or XPL_BIN=<bin>)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ -n "${XPL_BIN:-}" ] || "$root/tools/build.sh" release >/dev/null
bin="${XPL_BIN:-$root/build/release/bin}"
work=$(mktemp -d /tmp/xpl-bench-transport.XXXXXX)
trap 'kill ${server_pid:-} 2>/dev/null || true; [ -n "${XPL_BENCH_KEEP:-}" ] || rm -rf "$work"' EXIT
ulimit -n 4096 2>/dev/null || true

"$bin/xplmakedb" --sqlite "$work/empresa.db" --replace >/dev/null
XPL_BENCH_PASSWORD=$(head -c 18 /dev/urandom | base64)
export XPL_BENCH_PASSWORD
"$bin/xplmakedb" --sqlite "$work/empresa.db" --user bench --export-right --password-env XPL_BENCH_PASSWORD >/dev/null
# The crowd attacks: a victim whose password is guessed, an intruder with an account of their own,
# and the 200,000-row reply the slow readers ask for.
XPL_INTRUDER_PASSWORD=$(head -c 18 /dev/urandom | base64)
XPL_VICTIM_PASSWORD=$(head -c 18 /dev/urandom | base64)
export XPL_INTRUDER_PASSWORD XPL_VICTIM_PASSWORD
"$bin/xplmakedb" --sqlite "$work/empresa.db" --user intruso --password-env XPL_INTRUDER_PASSWORD >/dev/null
"$bin/xplmakedb" --sqlite "$work/empresa.db" --user vitima --password-env XPL_VICTIM_PASSWORD >/dev/null
"$bin/xplbench_genrows" --sqlite "$work/empresa.db" --rows 200000 >/dev/null
printf '[Server]\nAddress=127.0.0.1\nPort=0\nThreads=8\nRequestTimeoutSeconds=10\n[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n[Log]\nFile=server.log\n' \
  >"$work/appserver.ini"
setpriv --pdeathsig TERM "$bin/xplappserver" --settings "$work/appserver.ini" --port 0 --port-file "$work/port" >"$work/out.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.05; done
XPL_BENCH_LOG="$work/server.log" python3 "$root/bench/transport/attack.py" "$(cat "$work/port")" "$server_pid" bench
