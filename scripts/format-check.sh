#!/usr/bin/env bash
# Checks that every C++ source of ours is formatted as .clang-format says; prints the files
# that are not and fails. With --fix, formats them in place instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mapfile -t files < <(git ls-files -- 'kit/*.cpp' 'kit/*.h' 'engine/*.cpp' 'engine/*.h' \
  'host/*.cpp' 'host/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
unformatted=()
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then unformatted+=("$f"); fi
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "format-check: not formatted as .clang-format says (bash scripts/format-check.sh --fix):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
