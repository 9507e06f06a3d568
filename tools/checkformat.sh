#!/usr/bin/env bash
# Checks that the C++ files of src, tests, tools and bench are formatted with the committed
# .clang-format (clang-format 14). Prints the files that are not and the command that fixes them.
#   tools/checkformat.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "checkformat: clang-format not found (tools/setup.sh installs it)" >&2
  exit 2
fi
case $("$format" --version) in
  *"version 14."*) ;;
  *) echo "checkformat: $format is not clang-format 14: $("$format" --version)" >&2; exit 2 ;;
esac

mapfile -t files < <(find src tests tools bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
# One run over every file; each file that differs is named in a "file:line:col: error:" line.
mapfile -t unformatted < <("$format" --style=file --dry-run --Werror "${files[@]}" 2>&1 >/dev/null |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)

if [ ${#unformatted[@]} -gt 0 ]; then
  echo "checkformat: ${#unformatted[@]} of ${#files[@]} file(s) not formatted with .clang-format:"
  printf '  %s\n' "${unformatted[@]}"
  echo "checkformat: to fix them, run from $root:"
  echo "  $format -i ${unformatted[*]}"
  exit 1
fi
echo "checkformat: ${#files[@]} files formatted"
