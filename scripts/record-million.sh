#!/usr/bin/env bash
# Records 1,000,000 strip rows (1.9 GB of rows) through the program's recorder as fast as
# the disk allows, finishes the PNG, and prints the time that took and the peak resident
# memory. Needs about 2.5 GB free in the folder (default: a temporary folder, removed after).
# Usage: scripts/record-million.sh [folder] [rows]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MR_BUILD_DIR:-$root/build}"
MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DMR_BUILD_BENCH=ON
cmake --build "$build" -j2 --target record_million >/dev/null

if [ $# -ge 1 ]; then
  folder="$1"
  "$build/bench/record_million" "$folder" "${2:-1000000}"
else
  folder="$(mktemp -d)"
  trap 'rm -rf -- "$folder"' EXIT
  "$build/bench/record_million" "$folder" "${2:-1000000}"
fi
