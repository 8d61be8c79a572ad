#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests, each run on an Xvfb server of its own.
#   bash scripts/test.sh           the whole suite: every test, and beside them every unit and
#                                  GUI test again against the kit, engine and host built with
#                                  AddressSanitizer and UBSan (label asan; a sanitizer report
#                                  fails the test it appears in). The sanitizer's run, at a
#                                  lower priority, writes to build/sanitizer-run.log, which is
#                                  printed when it fails.
#   bash scripts/test.sh ARGS...   the plain tests only; ARGS go to ctest (e.g. -L unit,
#                                  -R 'Clocks').
#   MR_SANITIZE=1 bash scripts/test.sh [ARGS...]   the sanitizer's tests only.
#   MR_BUILD_ONLY=1                builds what the tests need and stops.
# Unit and GUI tests run side by side, one per core; end-to-end tests one at a time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MR_BUILD_DIR:-$root/build}"
scope=all
if [ "${MR_SANITIZE:-0}" = 1 ]; then
  scope=sanitizer
elif [ $# -gt 0 ]; then
  scope=plain
fi

# Line tables are all a failing test's stack trace needs, at a fraction of full debug info.
targets=all
[ "$scope" = sanitizer ] && targets=sanitizer_tests
MR_BUILD_TARGETS="$targets" MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" \
  -DMR_BUILD_TESTS=ON -DMR_SANITIZER_TESTS=ON -DMR_WARNINGS_AS_ERRORS=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
build_sanitizer_tests() {
  cmake --build "$build" -j2 --target sanitizer_tests
}

# ctest in folder with the arguments, on an X server of this subshell's own, with settings
# and sounds kept to a folder of its own. Two runs side by side must not share a display:
# some tests take the keyboard focus. A test that fails runs once more, its failed attempt
# left in the output: on a shared machine a rare stall must not sink the run, and a fault
# fails both attempts.
run_tests() (
  local folder="$1"
  shift
  unset DISPLAY
  source "$root/scripts/display.sh"
  export XDG_CONFIG_HOME="$(mktemp -d)"
  cd "$folder"
  ctest --output-on-failure --timeout 300 --repeat until-pass:2 -j "$(nproc)" "$@"
)

plain_tests() {
  run_tests "$build" -L '^(unit|gui|e2e)$' "$@"
}

# The sanitizer's tests run from build/tests, so that their log stays apart from the plain
# run's. GLib and Qt keep allocations for the process lifetime: no leak check.
sanitizer_tests() {
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}" \
    run_tests "$build/tests" -L asan "$@"
}

case "$scope" in
  plain)
    [ "${MR_BUILD_ONLY:-0}" = 1 ] && exit 0
    plain_tests "$@"
    ;;
  sanitizer)
    [ "${MR_BUILD_ONLY:-0}" = 1 ] && exit 0
    sanitizer_tests "$@"
    ;;
  all)
    if [ "${MR_BUILD_ONLY:-0}" = 1 ]; then
      build_sanitizer_tests
      exit 0
    fi
    # Most plain tests wait on frames, clocks and windows, which leaves the processor to the
    # sanitizer's build and tests.
    log="$build/sanitizer-run.log"
    (
      renice -n 10 -p "$BASHPID" >/dev/null
      build_sanitizer_tests && sanitizer_tests
    ) >"$log" 2>&1 &
    sanitizer_run=$!
    status=0
    plain_tests || status=$?
    if ! wait "$sanitizer_run"; then
      cat "$log"
      status=1
    fi
    echo "sanitizer run: $(grep -E 'tests passed|tests failed' "$log" || echo 'no result')"
    exit "$status"
    ;;
esac
