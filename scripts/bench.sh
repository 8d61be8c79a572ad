#!/usr/bin/env bash
# Builds the benchmarks and runs them; every figure is a ratio to references measured in
# the same run (R: a 640 x 480 RGB frame copied; U: such a frame uploaded to a texture).
# Starts Xvfb itself when no display is set (the frame benchmark needs a GL context).
# Extra arguments go to each benchmark program (e.g. --benchmark_filter=Update).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MR_BUILD_DIR:-$root/build}"
MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DMR_BUILD_BENCH=ON

xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 1 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
"$build/bench/bench_frame" "$@"
"$build/bench/bench_snapshot" "$@"
