#!/usr/bin/env bash
# Sourced by the scripts that start a throwaway server (tools/testpg.sh, tools/testpgbouncer.sh).
#   watch_owner <owner pid> <folder> <stop command ...>
# Once the process <owner pid> has ended, however it ended (killed with SIGKILL too), runs the
# stop command and removes <folder>; does nothing when <folder> is gone first (the prompt stop
# removed it). The watcher runs in a session of its own and ignores INT, TERM and HUP, so a signal
# to the owner's process group does not take it along before it has stopped the server.
watch_owner() {
  setsid bash -c 'owner=$1 folder=$2; shift 2
    trap "" INT TERM HUP
    while kill -0 "$owner" 2>/dev/null && [ -d "$folder" ]; do sleep 1; done
    [ -d "$folder" ] || exit 0
    "$@"
    rm -rf "$folder"' watch_owner "$@" </dev/null >/dev/null 2>&1 &
}
