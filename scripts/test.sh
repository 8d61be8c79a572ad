#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite. Starts Xvfb itself when
# no display is set. Extra arguments go to ctest (e.g. -L unit, -R 'unit\.Clocks').
# Unit and GUI tests run side by side, one per core; end-to-end tests one at a time.
# MR_SANITIZE=1: builds the kit, engine, host and the unit and GUI test programs (not the
# program, its end-to-end tests or the benchmarks) with AddressSanitizer and UBSan into
# build-asan, and runs every unit and GUI test there (any sanitizer report fails the test it
# appears in).
# MR_BUILD_ONLY=1: builds what the tests need and stops there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${MR_SANITIZE:-0}" = 1 ]; then
  build="${MR_BUILD_DIR:-$root/build-asan}"
  MR_BUILD_TARGETS=in_process_tests MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" \
    -DMR_BUILD_TESTS=ON -DMR_SANITIZE=ON
  # GLib and the GL driver keep allocations for the process lifetime: no leak check.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
  [ $# -gt 0 ] || set -- -L 'unit|gui'
else
  build="${MR_BUILD_DIR:-$root/build}"
  # Line tables are all a failing test's stack trace needs, at a fraction of full debug info.
  MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DMR_BUILD_TESTS=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
fi

[ "${MR_BUILD_ONLY:-0}" = 1 ] && exit 0

source "$root/scripts/display.sh"
# Tests keep their settings and sounds to themselves.
export XDG_CONFIG_HOME="$(mktemp -d)"
cd "$build"
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
