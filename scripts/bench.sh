#!/usr/bin/env bash
# Builds the benchmarks and runs them; every figure is a ratio to references measured in
# the same run (R: a 640 x 480 RGB frame copied; U: such a frame uploaded to a texture).
# Starts Xvfb itself when no display is set (the benchmarks make a Qt application).
# Extra arguments go to each benchmark program (e.g. --benchmark_filter=Update).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MR_BUILD_DIR:-$root/build}"
MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DMR_BUILD_BENCH=ON

source "$root/scripts/display.sh"
"$build/bench/bench_frame" "$@"
"$build/bench/bench_snapshot" "$@"
"$build/bench/bench_record" "$@"
"$build/bench/bench_paint" "$@"
"$build/bench/bench_convert" "$@"
