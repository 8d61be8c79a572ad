#!/usr/bin/env bash
# Measures the whole program against a bare GL window: for a 30 and a 60 fps test source,
# each run on a fresh Xvfb of its own, the draws a second, the share of source frames that
# become strip rows, tick intervals, CPU of the program and of the X server, peak memory.
# Options: --seconds N (20), --program PATH (measure another build of the program; only the
# reference window is built then), --compare PATH (also measure an earlier build, in the same
# run, against the same reference), --end term|escape (how the program is closed; term by
# default), --display N (the X display number the runs use one after the other, 44).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MR_BUILD_DIR:-$root/build}"
seconds=20
program=""
compare=""
end_with=term
display=44
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --compare) compare="$2"; shift 2 ;;
    --end) end_with="$2"; shift 2 ;;
    --display) display="$2"; shift 2 ;;
    *) echo "measure: unknown option: $1" >&2; exit 2 ;;
  esac
done

export MR_BUILD_TYPE="${MR_BUILD_TYPE:-RelWithDebInfo}"
if [ -z "$program" ]; then
  MR_BUILD_DIR="$build" bash "$root/scripts/build.sh" -DMR_BUILD_BENCH=ON
  program="$build/marbel-rowdrift"
else
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="$MR_BUILD_TYPE" -DMR_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target reference_window
fi
reference="$build/bench/reference_window"
data="$(dirname "$program")/data"
work="$(mktemp -d)"
clk_tck="$(getconf CLK_TCK)"

source "$root/scripts/xvfb.sh"
run_pid=""
cleanup() {
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null || true
  xvfb_stop
  rm -rf "$work"
}
trap cleanup EXIT

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

wait_for_window() {  # pid
  for _ in $(seq 1 200); do
    local id
    id="$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# One run: label, stats file, then the command. Leaves cpu figures in $work/<label>.cpu.
run_one() {
  local label="$1" stats="$2"
  shift 2
  xvfb_start "$display" || exit 1
  local x0 p0 t0 x1 p1 t1
  MARBEL_ROWDRIFT_STATS="$stats" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
    "$@" >"$work/$label.log" 2>&1 &
  run_pid=$!
  local window
  if ! window="$(wait_for_window "$run_pid")"; then
    echo "measure: $label: no window appeared" >&2
    cat "$work/$label.log" >&2
    exit 1
  fi
  if [ "$label" != reference ]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key ctrl+1
  fi
  x0="$(cpu_ticks "$xvfb_pid")"; p0="$(cpu_ticks "$run_pid")"; t0="$(date +%s.%N)"
  sleep "$seconds"
  x1="$(cpu_ticks "$xvfb_pid")"; p1="$(cpu_ticks "$run_pid")"; t1="$(date +%s.%N)"
  if [ "$label" != reference ]; then
    if [ "$end_with" = escape ]; then
      xdotool key --window "$window" Escape
    else
      kill -TERM "$run_pid"
    fi
  fi
  local status=0
  wait "$run_pid" || status=$?
  run_pid=""
  [ "$status" -eq 0 ] || echo "measure: $label: exit status $status" >&2
  echo "$p0 $p1 $x0 $x1 $t0 $t1" >"$work/$label.cpu"
  xvfb_stop
  if [ ! -s "$stats" ]; then
    echo "measure: $label: no statistics written ($stats)" >&2
    cat "$work/$label.log" >&2
    exit 1
  fi
}

# CPU in cores of a run: program and X server together.
cores_of() {
  awk -v hz="$clk_tck" '{ w = $6 - $5; printf "%.4f\n", (($2 - $1) + ($4 - $3)) / hz / w }' \
    "$work/$1.cpu"
}

# Prints the figures of one run: label, source fps (0: none), the reference's CPU cores and
# peak resident memory in MB (the program may hold up to 40 MB more than the bare window).
report() {
  local label="$1" fps="$2" ref="$3" refRss="${4:-0}"
  awk -v label="$label" -v ref="$ref" -v refRss="$refRss" -v fps="$fps" -v hz="$clk_tck" '
    FNR == NR { split($0, kv, "="); s[kv[1]] = kv[2]; next }
    {
      wall = $6 - $5
      prog = ($2 - $1) / hz / wall; xs = ($4 - $3) / hz / wall; cores = prog + xs
      dps = s["span_s"] > 0 ? s["draws"] / s["span_s"] : 0
      rss = s["peak_rss_kib"] / 1024
      printf "%s\n", label
      printf "  draws/s             %7.1f                  target >= 58      %s\n", dps, (dps >= 58 ? "PASS" : "FAIL")
      if (fps > 0) {
        pct = s["source_frames"] > 0 ? 100 * s["new_frames"] / s["source_frames"] : 0
        need = fps <= 30 ? 99 : 95
        printf "  rows/source frames  %7.1f %% (%d of %d, %.1f/s)   target >= %d %%     %s\n", pct,
               s["new_frames"], s["source_frames"], s["source_frames"] / s["span_s"], need,
               (pct >= need ? "PASS" : "FAIL")
      }
      printf "  tick mean/p99/max   %.2f / %.2f / %.2f ms   target max < 50   %s\n",
             s["tick_mean_ms"], s["tick_p99_ms"], s["tick_max_ms"], (s["tick_max_ms"] < 50 ? "PASS" : "FAIL")
      printf "  start-up tick       %.2f ms (before the first frame was drawn; not in the figures above)\n",
             s["startup_tick_ms"]
      if (label != "reference") {
        printf "  CPU cores           %.3f program + %.3f X = %.3f (%.2f x reference)   target <= 1.3 x   %s\n",
               prog, xs, cores, cores / ref, (cores <= 1.3 * ref ? "PASS" : "FAIL")
      } else {
        printf "  CPU cores           %.3f program + %.3f X = %.3f\n", prog, xs, cores
      }
      if (label != "reference") {
        printf "  peak RSS            %7.1f MB (+%.1f over reference)   target <= +40 MB   %s\n", rss,
               rss - refRss, (rss <= refRss + 40 ? "PASS" : "FAIL")
      } else {
        printf "  peak RSS            %7.1f MB\n", rss
      }
    }' "$work/$label.stats" "$work/$label.cpu"
}

# Only the snapshots these runs write go afterwards: the names in each data folder now.
data_folders=("$data")
[ -n "$compare" ] && data_folders+=("$(dirname "$compare")/data")
for folder in "${data_folders[@]}"; do
  ls "$folder" >"$work/before.$(echo "$folder" | md5sum | cut -c1-8)" 2>/dev/null || true
done
run_one reference "$work/reference.stats" "$reference" "$((seconds + 2))"
run_one source30 "$work/source30.stats" "$program" --source \
  "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,framerate=30/1"
run_one source60 "$work/source60.stats" "$program" --source \
  "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,framerate=60/1"
if [ -n "$compare" ]; then
  run_one earlier30 "$work/earlier30.stats" "$compare" --source \
    "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,framerate=30/1"
  run_one earlier60 "$work/earlier60.stats" "$compare" --source \
    "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,framerate=60/1"
fi
for folder in "${data_folders[@]}"; do
  before="$work/before.$(echo "$folder" | md5sum | cut -c1-8)"
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    grep -qxF -- "$f" "$before" 2>/dev/null || rm -f -- "$folder/$f"
  done < <(ls "$folder" 2>/dev/null || true)
done

echo "program: $program   (${seconds} s a run, each on its own Xvfb)"
ref="$(cores_of reference)"
refRss="$(awk -F= '$1 == "peak_rss_kib" { printf "%.1f\n", $2 / 1024 }' "$work/reference.stats")"
report reference 0 "$ref"
report source30 30 "$ref" "$refRss"
report source60 60 "$ref" "$refRss"
if [ -n "$compare" ]; then
  echo "earlier build: $compare"
  report earlier30 30 "$ref" "$refRss"
  report earlier60 60 "$ref" "$refRss"
fi
