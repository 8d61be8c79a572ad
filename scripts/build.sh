#!/usr/bin/env bash
# Configures and builds the program (and the tests) into build/ (or $MR_BUILD_DIR). Arguments
# go to the configure step; MR_BUILD_TARGETS (space-separated) builds only those targets.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MR_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${MR_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
targets=()
for t in ${MR_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j2 "${targets[@]}"
