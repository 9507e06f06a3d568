#!/usr/bin/env bash
# Configures and builds into build/<name> (default build/release). Extra arguments go to cmake.
#   tools/build.sh                      release build
#   tools/build.sh asan -DXPL_SANITIZE=ON
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:-release}
shift || true
dir="$root/build/$name"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
else
  cmake "$dir" "$@" >/dev/null
fi
ninja -C "$dir"
