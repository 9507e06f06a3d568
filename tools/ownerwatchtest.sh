#!/usr/bin/env bash
# The throwaway servers of tools/testpg.sh and tools/testpgbouncer.sh stop when the shell that
# sourced them ends, however it ends: its whole process group killed with SIGKILL, and a subshell
# that sourced them and simply ended. Exits 1 naming what was left running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! ls -d /usr/lib/postgresql/*/bin >/dev/null 2>&1 || ! id postgres >/dev/null 2>&1; then
  echo "ownerwatchtest: PostgreSQL não instalado; verificação ignorada."
  exit 0
fi
work=$(mktemp -d /tmp/xpl-ownerwatch.XXXXXX)
trap 'rm -rf "$work"' EXIT
left=()
# True while a process whose command line names the folder is still there.
running() { pgrep -f -- "$1" >/dev/null; }
# Waits up to 10 s for the servers of the folders named in $work/dirs to be gone.
check() { # what
  read -r pg pgb <"$work/dirs"
  for _ in $(seq 1 100); do
    running "$pg/data" || running "$pgb/" || break
    sleep 0.1
  done
  # What was left is stopped here (fast shutdown) and its folder removed.
  if running "$pg/data"; then left+=("PostgreSQL ($1)"); pkill -INT -f -- "$pg/data" || true; fi
  if running "$pgb/"; then left+=("PgBouncer ($1)"); pkill -f -- "$pgb/" || true; fi
  sleep 0.5
  rm -rf "$work/dirs" "$pg" "$pgb"
}

setsid bash -c 'source "$1/tools/testpg.sh" >/dev/null; source "$1/tools/testpgbouncer.sh" >/dev/null
  echo "$pg_dir $pgb_dir" >"$2/dirs"; sleep 300' owner "$root" "$work" &
owner=$!
for _ in $(seq 1 300); do [ -s "$work/dirs" ] && break; sleep 0.1; done
[ -s "$work/dirs" ] || { kill -KILL -- "-$owner" 2>/dev/null || true; echo "ownerwatchtest: os servidores não iniciaram" >&2; exit 1; }
kill -KILL -- "-$owner"
wait "$owner" 2>/dev/null || true
check "grupo do dono morto com SIGKILL"

( source "$root/tools/testpg.sh" >/dev/null; source "$root/tools/testpgbouncer.sh" >/dev/null
  echo "$pg_dir $pgb_dir" >"$work/dirs" )
check "subshell que terminou"

if [ ${#left[@]} -gt 0 ]; then
  echo "ownerwatchtest: ficaram rodando: ${left[*]}" >&2
  exit 1
fi
echo "ownerwatchtest: ok"
