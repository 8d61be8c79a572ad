#!/usr/bin/env bash
# Measures --render on two H.264 files that are costly to decode (60 s at 30 fps of ffmpeg's
# testsrc2 with grain, x264 veryfast, CRF 26; 1920 x 1080 and 640 x 480) against, in the same
# run and on the same cores: ffmpeg's fastest strip command (crop two rows of the decoded
# planes, then format=rgb24, crop to one, tile; with ffmpeg's own thread count and with four
# threads, the faster counts) and GStreamer decoding the file into a fakesink. Commands take
# turns, each run N times; printed are the median seconds and frames a second, the ratios
# against the targets (render >= 1.0 x ffmpeg and >= 0.9 x GStreamer) and the peak resident
# memory of the render against 100 MB. The files are made once, in the build folder.
# Options: --cores LIST (0,1), --runs N (5), --program PATH (measure another build),
# --compare PATH (an earlier build, measured beside it).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MR_BUILD_DIR:-$root/build}"
cores=0,1
runs=5
program=""
compare=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --program) program="$2"; shift 2 ;;
    --compare) compare="$2"; shift 2 ;;
    *) echo "measure-render: unknown option: $1" >&2; exit 2 ;;
  esac
done
if [ -z "$program" ]; then
  MR_BUILD_DIR="$build" MR_BUILD_TARGETS=marbel-rowdrift bash "$root/scripts/build.sh"
  program="$build/marbel-rowdrift"
else
  bash "$root/scripts/install-deps.sh"
fi
clips="$build/measure-clips"
mkdir -p "$clips"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
frames=1800

make_clip() {  # size path
  [ -s "$2" ] && return 0
  echo "measure-render: making $2" >&2
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=$1:rate=30,noise=alls=10:allf=t" \
    -t 60 -c:v libx264 -preset veryfast -crf 26 -pix_fmt yuv420p "$2.part.mp4"
  mv "$2.part.mp4" "$2"
}

# Runs a command on the cores; appends "seconds peak_kib" to the file named first.
timed() {
  local into="$1"; shift
  local start end
  start=$(date +%s%N)
  taskset -c "$cores" /usr/bin/time -f "%M" -o "$work/mem" "$@" >/dev/null 2>"$work/err" || {
    echo "measure-render: failed: $*" >&2; cat "$work/err" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -1 "$work/mem")" >>"$into"
}

median() {  # file column
  sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

measure_clip() {  # label size row
  local label="$1" clip="$clips/clip$2.mp4" row="$3"
  make_clip "$2" "$clip"
  local out="$work/$label"
  local strip="crop=iw:2:0:$row,format=rgb24,crop=iw:1:0:0,tile=1x$frames"
  rm -f "$out".*
  for _ in $(seq "$runs"); do
    timed "$out.render" "$program" --render "$clip" --output "$work/r.png" --overwrite \
      --scan-row "$row" --quiet
    [ -n "$compare" ] && timed "$out.compare" "$compare" --render "$clip" \
      --output "$work/c.png" --overwrite --scan-row "$row" --quiet
    timed "$out.ffmpeg" ffmpeg -loglevel error -y -i "$clip" -vf "$strip" -frames:v 1 "$work/f.png"
    timed "$out.ffmpeg4" ffmpeg -loglevel error -threads 4 -y -i "$clip" -vf "$strip" \
      -frames:v 1 "$work/f.png"
    timed "$out.gst" gst-launch-1.0 -q filesrc location="$clip" ! decodebin ! fakesink sync=false
  done
  local render ffmpeg ffmpeg4 gst memory
  render=$(median "$out.render" 1)
  ffmpeg=$(median "$out.ffmpeg" 1)
  ffmpeg4=$(median "$out.ffmpeg4" 1)
  [ "$ffmpeg4" -lt "$ffmpeg" ] && ffmpeg=$ffmpeg4
  gst=$(median "$out.gst" 1)
  memory=$(sort -n -k2 "$out.render" | tail -1 | awk '{ print $2 }')
  awk -v l="$label" -v r="$render" -v f="$ffmpeg" -v g="$gst" -v m="$memory" -v n="$frames" \
    -v fm="$(sort -n -k2 "$out.ffmpeg" | tail -1 | awk '{ print $2 }')" \
    -v gm="$(sort -n -k2 "$out.gst" | tail -1 | awk '{ print $2 }')" '
    function verdict(ok) { return ok ? "met" : "MISSED" }
    BEGIN {
      printf "%s: render %.3f s (%.0f frames/s), ffmpeg %.3f s (%.0f), GStreamer %.3f s (%.0f)\n",
        l, r / 1e6, n / (r / 1e6), f / 1e6, n / (f / 1e6), g / 1e6, n / (g / 1e6)
      printf "  render / ffmpeg %.2f (>= 1.0 %s), render / GStreamer %.2f (>= 0.9 %s)\n",
        f / r, verdict(f / r >= 1.0), g / r, verdict(g / r >= 0.9)
      printf "  render peak %.1f MiB (<= 100 %s); ffmpeg %.1f MiB, GStreamer %.1f MiB\n",
        m / 1024, verdict(m / 1024 <= 100), fm / 1024, gm / 1024
    }'
  if [ -n "$compare" ]; then
    awk -v c="$(median "$out.compare" 1)" -v r="$render" -v n="$frames" \
      -v m="$(sort -n -k2 "$out.compare" | tail -1 | awk '{ print $2 }')" '
      BEGIN { printf "  earlier build %.3f s (%.0f frames/s), peak %.1f MiB\n",
        c / 1e6, n / (c / 1e6), m / 1024 }'
  fi
}

echo "measure-render: cores $cores, $runs runs each, $(date -u '+%Y-%m-%d %H:%M UTC')"
measure_clip "1920x1080" 1920x1080 540
measure_clip "640x480" 640x480 240
