#!/usr/bin/env bash
# Endurance: builds with AddressSanitizer and UBSan into its own folder and runs 100,000 new
# frames through the engine and the window adaptor on a fast test source. Fails when resident
# memory grows by more than 4 MiB from the 10,000th frame to the last, or on any sanitizer
# report. Starts Xvfb itself when no display is set. Argument: frames (100000).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MR_BUILD_DIR:-$root/build-endurance}"
MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DMR_BUILD_TESTS=OFF -DMR_BUILD_BENCH=ON \
  -DMR_SANITIZE=ON

source "$root/scripts/display.sh"
export XDG_CONFIG_HOME="$(mktemp -d)"
# GLib and Qt keep allocations for the process lifetime: no leak check. The
# quarantine of freed memory is kept at 1 MB, or it would fill up over the run (each
# snapshot frees a few MB) and look like growth; freed pages go back to the system.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:exitcode=23:quarantine_size_mb=1:allocator_release_to_os_interval_ms=100"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
log="$(mktemp)"
status=0
"$build/bench/endurance" "${1:-100000}" 2>&1 | tee "$log" || status=$?
if grep -qE "runtime error:|ERROR: AddressSanitizer|SUMMARY: (Address|UndefinedBehavior)Sanitizer" "$log"; then
  echo "endurance: FAIL: sanitizer report above"
  status=1
fi
rm -rf "$log" "$XDG_CONFIG_HOME"
exit "$status"
