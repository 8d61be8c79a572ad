#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. Starts Xvfb itself when
# no display is set. Extra arguments go to ctest (e.g. -L unit).
# MR_SANITIZE=1: builds with AddressSanitizer and UBSan into build-asan and runs the unit and
# GUI tests there (any sanitizer report fails the test it appears in).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${MR_SANITIZE:-0}" = 1 ]; then
  build="${MR_BUILD_DIR:-$root/build-asan}"
  MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DMR_BUILD_TESTS=ON -DMR_SANITIZE=ON
  # GLib and the GL driver keep allocations for the process lifetime: no leak check.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
  [ $# -gt 0 ] || set -- -L 'unit|gui'
else
  build="${MR_BUILD_DIR:-$root/build}"
  MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DMR_BUILD_TESTS=ON
fi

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
# Tests keep their settings and sounds to themselves.
export XDG_CONFIG_HOME="$(mktemp -d)"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
cd "$build"
ctest --output-on-failure --timeout 300 "$@"
