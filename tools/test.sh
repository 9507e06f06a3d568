#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds with warnings as errors, and runs every test: once in
# an optimised build, once under AddressSanitizer and UndefinedBehaviorSanitizer.
#   tools/test.sh            both builds
#   tools/test.sh --quick    the optimised build only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
[ "${1:-}" = "--quick" ] && quick=1

"$root/tools/setup.sh"
# The layers of README's "What is where": which folders may use widgets and include what.
"$root/tools/checklayers.sh"
# The C++ files formatted with the committed .clang-format.
"$root/tools/checkformat.sh"
jobs=$(nproc)

# The throwaway servers below stop with whoever started them, however it ends.
"$root/tools/ownerwatchtest.sh"
# The database tests run on SQLite and, with this server, on PostgreSQL too.
source "$root/tools/testpg.sh"
# And a PgBouncer in transaction pooling in front of it, for the cases that run through a pooler.
source "$root/tools/testpgbouncer.sh"
trap 'stop_test_pgbouncer; stop_test_pg' EXIT

"$root/tools/build.sh" ci -DXPL_WERROR=ON
ctest --test-dir "$root/build/ci" --output-on-failure -j "$jobs"
# The application-server tests once more with every server reaching PostgreSQL through the pooler.
[ -z "${XPL_TEST_PGBOUNCER:-}" ] ||
  XPL_TEST_THROUGH_POOLER=1 ctest --test-dir "$root/build/ci" --output-on-failure -j "$jobs" -L appserver
# The same build as an installation: install tree, Debian packages, the demo export and the
# PostgreSQL guide run from the installed programs only.
"$root/tools/installtest.sh" "$root/build/ci"
# Two application servers behind HAProxy over the test PostgreSQL, one stopped mid-export.
"$root/tools/scaleouttest.sh" "$root/build/ci"

if [ $quick -eq 0 ]; then
  "$root/tools/build.sh" asan -DXPL_WERROR=ON -DXPL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
  # Qt keeps process-wide singletons until exit; leak reports there say nothing about our code.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"
fi
