#!/usr/bin/env bash
# Installs what is missing, builds, and starts Marbel Rowdrift. Arguments go to the program,
# e.g. scripts/run.sh --source "videotestsrc is-live=true" when there is no camera.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MR_BUILD_DIR:-$root/build}"
MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DMR_BUILD_TESTS=OFF
exec "$build/marbel-rowdrift" "$@"
