#!/usr/bin/env bash
# Measures the whole program against two references run in the same go: the source alone
# (decoded, converted and scaled by gst-launch-1.0 into a fakesink, no window) and a short
# OpenCV script doing the program's job (bench/opencv_reference.py: VideoCapture + imshow of
# a 680 x 740 canvas a frame). Each run is on a fresh Xvfb of its own; CPU is that of the
# process plus the X server. Runs: a 640 x 480 and a 1920 x 1080 source at 60 fps, the
# program in full screen on a 1920 x 1080 screen, the camera asked for 1920 x 1080
# (--size 1920x1080) on the 1920 x 1080 source with a row and a column slit (against that
# source alone converted to RGB, unscaled), a 5 fps source with the preview shown, and no
# camera at all (idle). Printed: draws a second, the share of source frames that became
# strip rows, tick intervals, CPU, peak resident memory, each with its target. Then, for the
# formats cameras send (YUY2, NV12, I420) at 640 x 480 and 1920 x 1080 at 60 fps and 3840 x
# 2160 at 30 fps, the program (--size of the source, with and without the preview) against
# "generation alone": the source making frames in that format into a fakesink, which a real
# camera does for almost nothing (--no-formats leaves these out): strip lines a second
# against 99 % of the source's rate, the preview against the same run without it, peak
# resident memory against 130 MB at 3840 x 2160 and 100 MB below. Every program run is as
# started, with nothing switched on but its options: auto-save stays off. A run that ends
# before its time is measured fails.
# Options: --seconds N (12), --program PATH (measure another build of the program),
# --compare PATH (also an earlier build on the 640 x 480 source, and with and without the
# preview on each camera format, in the same run: both builds' preview cost, also counted
# for the main thread and the X server alone, peak memory and longest tick, side by side),
# --remote-pages N (only the remote control's cost: the program on the 640 x 480 source
# without --remote, then with it and N pages of bench/remote_pages.py open on the live strip,
# in headless Chromium, whose own CPU is not counted),
# --end term|escape (how the program is closed; term by default), --display N (the X display
# number the runs use one after the other, 44), --video (only the cost of recording the strip
# as a video: the program with and without --record-video on the 640 x 480 and the
# 1920 x 1080 source (--size 1920x1080), as a ratio, with the video's last status line),
# --presentation (only what a presentation costs: each source with and without --present on
# a second, 1920 x 1080 X screen, in turn).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MR_BUILD_DIR:-$root/build}"
seconds=12
program=""
compare=""
end_with=term
display=44
formats=yes
video=no
presentation=no
remote_pages=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --compare) compare="$2"; shift 2 ;;
    --end) end_with="$2"; shift 2 ;;
    --display) display="$2"; shift 2 ;;
    --no-formats) formats=no; shift ;;
    --video) video=yes; shift ;;
    --presentation) presentation=yes; shift ;;
    --remote-pages) remote_pages="$2"; shift 2 ;;
    *) echo "measure: unknown option: $1" >&2; exit 2 ;;
  esac
done

export MR_BUILD_TYPE="${MR_BUILD_TYPE:-RelWithDebInfo}"
if [ -z "$program" ]; then
  MR_BUILD_DIR="$build" MR_BUILD_TARGETS=marbel-rowdrift bash "$root/scripts/build.sh"
  program="$build/marbel-rowdrift"
else
  bash "$root/scripts/install-deps.sh"
fi
opencv_script="$root/bench/opencv_reference.py"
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

source_of() {  # width height fps
  echo "videotestsrc is-live=true pattern=ball ! video/x-raw,width=$1,height=$2,framerate=$3/1"
}
src640="$(source_of 640 480 60)"
src1080="$(source_of 1920 1080 60)"
src5="$(source_of 640 480 5)"

# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
# The same of its main thread alone (the engine, the view, the preview).
main_ticks() { awk '{ print $14 + $15 }' "/proc/$1/task/$1/stat" 2>/dev/null || echo 0; }

wait_for_window() {  # pid
  for _ in $(seq 1 300); do
    local id
    id="$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -n1 || true)"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

wait_for_width() {  # window width
  for _ in $(seq 1 100); do
    xdotool getwindowgeometry "$1" 2>/dev/null | grep -q "Geometry: $2x" && return 0
    sleep 0.1
  done
  return 1
}

# One run: label, kind (program, opencv or source), screen, then the command. Leaves the CPU
# figures in $work/<label>.cpu and, for the program, its statistics in $work/<label>.stats.
run_one() {
  local label="$1" kind="$2" screen="$3"
  shift 3
  xvfb_screen="$screen" xvfb_start "$display" || exit 1
  local x0 p0 t0 x1 p1 t1 m0 m1
  MARBEL_ROWDRIFT_STATS="$work/$label.stats" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
    "$@" >"$work/$label.log" 2>&1 &
  run_pid=$!
  local window=""
  if [ "$kind" != source ]; then
    if ! window="$(wait_for_window "$run_pid")"; then
      echo "measure: $label: no window appeared" >&2
      cat "$work/$label.log" >&2
      exit 1
    fi
  fi
  if [ "$kind" = program ]; then
    case " $* " in
      *" --fullscreen "*) wait_for_width "$window" "${screen%%x*}" ||
        echo "measure: $label: the window did not cover the screen" >&2 ;;
    esac
  fi
  local pages_pid=""
  if [ "$kind" = program ] && [ -n "${with_pages:-}" ]; then
    pages_pid="$(open_pages "$label")"
  fi
  x0="$(cpu_ticks "$xvfb_pid")"; p0="$(cpu_ticks "$run_pid")"; t0="$(date +%s.%N)"
  m0="$(main_ticks "$run_pid")"
  sleep "$seconds"
  x1="$(cpu_ticks "$xvfb_pid")"; p1="$(cpu_ticks "$run_pid")"; t1="$(date +%s.%N)"
  m1="$(main_ticks "$run_pid")"
  [ -n "$pages_pid" ] && { kill "$pages_pid" 2>/dev/null || true; wait "$pages_pid" 2>/dev/null || true; }
  # A run that ended before the measurement did has no figures to give.
  if ! kill -0 "$run_pid" 2>/dev/null; then
    echo "measure: $label: ended before its ${seconds} s were measured" >&2
    cat "$work/$label.log" >&2
    exit 1
  fi
  if [ "$kind" = program ] && [ "$end_with" = escape ]; then
    xdotool key --window "$window" Escape
  else
    kill -TERM "$run_pid" 2>/dev/null || true
  fi
  local status=0
  wait "$run_pid" || status=$?
  run_pid=""
  [ "$kind" = program ] && [ "$status" -ne 0 ] && echo "measure: $label: exit status $status" >&2
  echo "$p0 $p1 $x0 $x1 $t0 $t1 $m0 $m1" >"$work/$label.cpu"
  xvfb_stop
  if [ "$kind" = program ] && [ ! -s "$work/$label.stats" ]; then
    echo "measure: $label: no statistics written" >&2
    cat "$work/$label.log" >&2
    exit 1
  fi
  return 0
}

# Starts the remote pages on the link the program printed; their process id, once they have
# had a few seconds to load.
open_pages() {  # label
  local link=""
  for _ in $(seq 1 100); do
    link="$(grep -o 'http://127.0.0.1:[0-9]*/' "$work/$1.log" | head -n1 || true)"
    [ -n "$link" ] && break
    sleep 0.1
  done
  [ -n "$link" ] || { echo "measure: $1: no remote control link" >&2; exit 1; }
  /usr/bin/python3 "$root/bench/remote_pages.py" "$link" "$with_pages" "$((seconds + 60))" \
    "$work/chromium-$1" >"$work/$1.pages.log" 2>&1 &
  local pid=$!
  sleep 5
  echo "$pid"
}

# CPU in cores of a run: process and X server together.
cores_of() {
  awk -v hz="$clk_tck" '{ w = $6 - $5; printf "%.3f\n", (($2 - $1) + ($4 - $3)) / hz / w }' \
    "$work/$1.cpu"
}
# The same for the process's main thread and the X server: what the preview adds, without the
# source's own drawing, whose cost moves from one run to the next.
main_cores_of() {
  awk -v hz="$clk_tck" '{ w = $6 - $5; printf "%.4f\n", (($8 - $7) + ($4 - $3)) / hz / w }' \
    "$work/$1.cpu"
}

# The figures of a program run: label, source fps (0: none), then the CPU limit in cores and
# what it is measured against, the draws-a-second limit (0: none), and optionally the peak
# resident memory limit in MB (100 unless given), the longest tick allowed in ms (50 unless
# given) and whether strip lines a second are held to 99 % of the source's nominal rate
# (lines: the cameras' formats) rather than to a share of the frames the source delivered.
report() {
  local label="$1" fps="$2" limit="$3" against="$4" maxDraws="$5" maxRss="${6:-100}"
  local maxTick="${7:-50}" perSecond="${8:-}"
  awk -v label="$label" -v fps="$fps" -v hz="$clk_tck" -v limit="$limit" -v against="$against" \
      -v maxDraws="$maxDraws" -v maxRss="$maxRss" -v maxTick="$maxTick" -v perSecond="$perSecond" '
    FNR == NR { split($0, kv, "="); s[kv[1]] = kv[2]; next }
    function verdict(ok) { return ok ? "PASS" : "FAIL" }
    {
      wall = $6 - $5
      prog = ($2 - $1) / hz / wall; xs = ($4 - $3) / hz / wall; cores = prog + xs
      dps = s["span_s"] > 0 ? s["draws"] / s["span_s"] : 0
      rss = s["peak_rss_kib"] / 1024
      printf "%s\n", label
      if (maxDraws > 0) {
        printf "  draws/s             %7.1f                  target <= %d      %s\n", dps, maxDraws, verdict(dps <= maxDraws)
      } else {
        printf "  draws/s             %7.1f\n", dps
      }
      if (fps > 0) {
        pct = s["source_frames"] > 0 ? 100 * s["new_frames"] / s["source_frames"] : 0
        need = fps <= 30 ? 99 : 95
        printf "  rows/source frames  %7.1f %% (%d of %d, %.1f/s)   target >= %d %%     %s\n", pct,
               s["new_frames"], s["source_frames"], s["source_frames"] / s["span_s"], need,
               verdict(pct >= need)
        printf "  draws/new rows      %d / %d               target draws >= rows   %s\n",
               s["draws"], s["new_frames"], verdict(s["draws"] >= s["new_frames"])
        if (perSecond != "") {
          lps = s["span_s"] > 0 ? s["new_frames"] / s["span_s"] : 0
          printf "  strip lines/s       %7.2f                  target >= %.2f (99 %% of %d)   %s\n",
                 lps, 0.99 * fps, fps, verdict(lps >= 0.99 * fps)
        }
      }
      # The length of a tick is held to maxTick; the intervals between ticks, which the
      # other work of the machine stretches too, to 50 ms (or maxTick when that is longer).
      between = maxTick < 50 ? 50 : maxTick
      printf "  tick mean/p99/max   %.2f / %.2f / %.2f ms   target max < %d   %s\n",
             s["tick_mean_ms"], s["tick_p99_ms"], s["tick_max_ms"], between,
             verdict(s["tick_max_ms"] < between)
      printf "  longest tick        %.2f ms                target < %d   %s\n",
             s["tick_work_max_ms"], maxTick, verdict(s["tick_work_max_ms"] < maxTick)
      if (limit > 0) {
        printf "  CPU cores           %.3f program + %.3f X = %.3f   target <= %.3f (%s)   %s\n",
               prog, xs, cores, limit, against, verdict(cores <= limit)
      } else {
        printf "  CPU cores           %.3f program + %.3f X = %.3f\n", prog, xs, cores
      }
      printf "  peak RSS            %7.1f MB                 target <= %d MB   %s\n", rss, maxRss,
             verdict(rss <= maxRss)
    }' "$work/$label.stats" "$work/$label.cpu"
}

# Only the snapshots these runs write go afterwards: the names in each data folder now.
data_folders=("$data")
[ -n "$compare" ] && data_folders+=("$(dirname "$compare")/data")
for folder in "${data_folders[@]}"; do
  ls "$folder" >"$work/before.$(echo "$folder" | md5sum | cut -c1-8)" 2>/dev/null || true
done

# The source as the program's pipeline has it, without the program: decoded, converted and
# scaled, then dropped. Its words are gst-launch's arguments.
alone() {  # source
  # shellcheck disable=SC2206
  alone_command=(gst-launch-1.0 -q $1 ! videoconvert ! videoscale
                 ! video/x-raw,format=RGB,width=640,height=480 ! fakesink)
}
# As alone, at the source's own size: converted to RGB, not scaled.
alone_unscaled() {  # source
  # shellcheck disable=SC2206
  alone_command=(gst-launch-1.0 -q $1 ! videoconvert ! video/x-raw,format=RGB ! fakesink)
}
# Removes what the runs wrote into the data folders.
clear_new_files() {
  for folder in "${data_folders[@]}"; do
    before="$work/before.$(echo "$folder" | md5sum | cut -c1-8)"
    while IFS= read -r f; do
      [ -n "$f" ] || continue
      grep -qxF -- "$f" "$before" 2>/dev/null || rm -f -- "$folder/$f"
    done < <(ls "$folder" 2>/dev/null || true)
  done
}

if [ "$video" = yes ]; then
  echo "program: $program   (${seconds} s a run, each on its own Xvfb, $(date -u +%F))"
  for size in 640x480 1920x1080; do
    src="$(source_of "${size%x*}" "${size#*x}" 60)"
    run_one "plain_$size" program 1920x1080x24 "$program" --size "$size" --source "$src"
    run_one "video_$size" program 1920x1080x24 "$program" --size "$size" --record-video \
      --source "$src"
    plain="$(cores_of "plain_$size")"
    with="$(cores_of "video_$size")"
    awk -v s="$size" -v p="$plain" -v v="$with" 'BEGIN {
      printf "%s at 60 fps: %.3f cores, %.3f recording a video (+%.3f, x %.2f)\n", s, p, v, v - p, v / p }'
    echo "  last status: $(grep '^status=' "$work/video_$size.stats" | cut -d= -f2-)"
  done
  clear_new_files
  exit 0
fi

# What a presentation adds: the same program on the same two X screens, with and without
# --present on the second (1920 x 1080), the runs side by side in time; then the figures.
if [ "$presentation" = yes ]; then
  export xvfb_screen2=1920x1080x24
  present_pair() {  # name, then the program's options
    local name="$1"
    shift
    run_one "window_$name" program 1280x1024x24 "$program" "$@"
    run_one "present_$name" program 1280x1024x24 "$program" --present 1 "$@"
  }
  present_pair 640 --source "$src640"
  present_pair 640_preview --preview --source "$src640"
  present_pair 1080 --source "$src1080"
  present_pair 1080_preview --preview --source "$src1080"
  present_pair size1080 --size 1920x1080 --source "$src1080"
  echo "program: $program   (${seconds} s a run, each on its own Xvfb, $(date -u +%F))"
  for name in 640 640_preview 1080 1080_preview size1080; do
    window="$(cores_of "window_$name")"
    present="$(cores_of "present_$name")"
    limit="$(awk -v w="$window" 'BEGIN { printf "%.3f", w + 0.05 }')"
    echo "source $name: the window alone $window cores, with the presentation $present"
    if [ "${name%_preview}" = "$name" ]; then
      awk -v w="$window" -v p="$present" 'BEGIN {
        printf "  presentation adds   %.3f cores (x %.2f)   target <= 0.05   %s\n", p - w,
               (w > 0 ? p / w : 0), (p - w <= 0.05 ? "PASS" : "FAIL") }'
      report "present_$name" 60 "$limit" "the window alone + 0.05" 0
    else
      awk -v w="$window" -v p="$present" 'BEGIN {
        printf "  presentation adds   %.3f cores (x %.2f), the preview shown\n", p - w,
               (w > 0 ? p / w : 0) }'
      report "present_$name" 60 0 "" 0
    fi
  done
  clear_new_files
  exit 0
fi

# The remote control's cost alone, in one run: the same program and source without and with
# the pages open.
if [ "$remote_pages" -gt 0 ]; then
  run_one plain640 program 1280x1024x24 "$program" --source "$src640"
  with_pages="$remote_pages" run_one remote640 program 1280x1024x24 "$program" --source "$src640" \
    --remote 0
  plain="$(cores_of plain640)"
  remote="$(cores_of remote640)"
  echo "program: $program   (${seconds} s a run, each on its own Xvfb, $(date -u +%F))"
  report plain640 60 0 "" 0
  report remote640 60 0 "" 0
  awk -v p="$plain" -v r="$remote" -v n="$remote_pages" 'BEGIN {
    cost = r - p
    printf "%d remote pages on the live strip: %.3f - %.3f = %.3f cores (%.2f x the program alone)   target <= 0.050   %s\n",
           n, r, p, cost, (p > 0 ? r / p : 0), (cost <= 0.05 ? "PASS" : "FAIL") }'
  exit 0
fi
alone "$src640"
run_one source640 source 1280x1024x24 "${alone_command[@]}"
run_one opencv640 opencv 1280x1024x24 /usr/bin/python3 "$opencv_script" "$((seconds + 5))" "$src640"
run_one program640 program 1280x1024x24 "$program" --source "$src640"
[ -n "$compare" ] && run_one earlier640 program 1280x1024x24 "$compare" --source "$src640"
alone "$src1080"
run_one source1080 source 1280x1024x24 "${alone_command[@]}"
run_one program1080 program 1280x1024x24 "$program" --source "$src1080"
run_one fullscreen program 1920x1080x24 "$program" --fullscreen --source "$src640"
alone_unscaled "$src1080"
run_one source1080raw source 1920x1080x24 "${alone_command[@]}"
run_one size1080row program 1920x1080x24 "$program" --size 1920x1080 --slit row --source "$src1080"
run_one size1080column program 1920x1080x24 "$program" --size 1920x1080 --slit column \
  --source "$src1080"
run_one slow5 program 1280x1024x24 "$program" --preview --source "$src5"
run_one idle program 1280x1024x24 "$program"

clear_new_files

source640="$(cores_of source640)"
opencv640="$(cores_of opencv640)"
source1080="$(cores_of source1080)"
limit640="$(awk -v s="$source640" -v o="$opencv640" 'BEGIN { a = s + 0.06; b = 0.6 * o; printf "%.3f\n", a < b ? a : b }')"
limit1080="$(awk -v s="$source1080" 'BEGIN { printf "%.3f\n", s + 0.10 }')"
limitFull="$(awk -v s="$source640" 'BEGIN { printf "%.3f\n", s + 0.10 }')"
source1080raw="$(cores_of source1080raw)"
limit1080raw="$(awk -v s="$source1080raw" 'BEGIN { printf "%.3f\n", s + 0.10 }')"
echo "program: $program   (${seconds} s a run, each on its own Xvfb, $(date -u +%F))"
echo "source alone, 640 x 480 at 60 fps     CPU cores $source640"
echo "OpenCV script, 640 x 480 at 60 fps    CPU cores $opencv640"
echo "source alone, 1920 x 1080 at 60 fps   CPU cores $source1080"
echo "the same, unscaled (RGB 1920 x 1080)   CPU cores $source1080raw"
report program640 60 "$limit640" "source + 0.06, 0.6 x OpenCV" 0
if [ -n "$compare" ]; then
  echo "earlier build: $compare"
  report earlier640 60 0 "" 0
fi
report program1080 60 "$limit1080" "source + 0.10" 0
report fullscreen 60 "$limitFull" "source + 0.10, 1920 x 1080 screen" 0
report size1080row 60 "$limit1080raw" "--size 1920x1080, row slit: unscaled source + 0.10" 0
report size1080column 60 "$limit1080raw" "--size 1920x1080, column slit: unscaled source + 0.10" 0
report slow5 5 0 "" 8
report idle 0 0 "" 1

# The preview's cost in this build and the earlier one, from runs of the same format side by
# side: CPU without and with the preview, peak resident memory and longest tick interval.
side_by_side() {  # name
  local build
  for build in prog:prev:"this build" eprog:eprev:"earlier build"; do
    IFS=: read -r without with what <<<"$build"
    awk -v what="$what" -v a="$(cores_of "${without}_$1")" -v b="$(cores_of "${with}_$1")" \
      -v ma="$(main_cores_of "${without}_$1")" -v mb="$(main_cores_of "${with}_$1")" \
      -v ra="$(grep '^peak_rss_kib=' "$work/${without}_$1.stats" | cut -d= -f2)" \
      -v rb="$(grep '^peak_rss_kib=' "$work/${with}_$1.stats" | cut -d= -f2)" \
      -v ta="$(grep '^tick_max_ms=' "$work/${without}_$1.stats" | cut -d= -f2)" \
      -v tb="$(grep '^tick_max_ms=' "$work/${with}_$1.stats" | cut -d= -f2)" 'BEGIN {
      printf "  %-14s %.3f cores, %.3f with the preview (%+.3f); main thread + X %.4f / %.4f (%+.4f); peak %.1f / %.1f MB; longest tick %.2f / %.2f ms\n",
             what, a, b, b - a, ma, mb, mb - ma, ra / 1024, rb / 1024, ta, tb }'
  done
}

# Cameras' own formats: the program with the frame size of the source, against the source
# alone making frames in that format (+ 0.03 cores, + 0.05 with the preview).
if [ "$formats" = yes ]; then
  for case in "640 480 60" "1920 1080 60" "3840 2160 30"; do
    read -r w h fps <<<"$case"
    for format in YUY2 NV12 I420; do
      src="videotestsrc is-live=true pattern=ball ! video/x-raw,format=$format,width=$w,height=$h,framerate=$fps/1"
      name="${format}_${w}"
      # shellcheck disable=SC2206
      run_one "gen_$name" source 1920x1080x24 gst-launch-1.0 -q $src ! fakesink
      run_one "prog_$name" program 1920x1080x24 "$program" --size "${w}x${h}" --source "$src"
      run_one "prev_$name" program 1920x1080x24 "$program" --size "${w}x${h}" --preview \
        --source "$src"
      if [ -n "$compare" ]; then
        run_one "eprog_$name" program 1920x1080x24 "$compare" --size "${w}x${h}" --source "$src"
        run_one "eprev_$name" program 1920x1080x24 "$compare" --size "${w}x${h}" --preview \
          --source "$src"
      fi
      gen="$(cores_of "gen_$name")"
      prog="$(cores_of "prog_$name")"
      # Whole frames held at 3840 x 2160 weigh more; the preview costs at most 0.02 cores
      # more than the same run without it, and no tick of it takes 20 ms.
      rss=100
      [ "$w" -ge 3840 ] && rss=130
      previewLimit="$(awk -v g="$gen" -v p="$prog" \
        'BEGIN { a = g + 0.05; b = p + 0.02; printf "%.3f", a < b ? a : b }')"
      echo "generation alone, $format $w x $h at $fps fps   CPU cores $gen"
      report "prog_$name" "$fps" "$(awk -v g="$gen" 'BEGIN { printf "%.3f", g + 0.03 }')" \
        "generation alone + 0.03" 0 "$rss" 50 lines
      report "prev_$name" "$fps" "$previewLimit" \
        "generation alone + 0.05 and without the preview + 0.02" 0 "$rss" 20 lines
      if [ -n "$compare" ]; then side_by_side "$name"; fi
    done
  done
fi
