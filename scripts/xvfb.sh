# Sourced: the one way these scripts start and stop an X server of their own.
#   xvfb_start [N]  starts Xvfb on :N (the first free number from 90 when N is not given),
#                   exports DISPLAY, and waits up to 10 s until the server answers; fails
#                   with a line on standard error when it does not. The screen is
#                   $xvfb_screen when set (WxHxDEPTH), else 1280x1024x24; with
#                   $xvfb_screen2 set, a second X screen (:N.1) of that size.
#   xvfb_stop       stops the server xvfb_start started, if any, and waits for it to end.
xvfb_pid=""

xvfb_start() {
  local n="${1:-}"
  if [ -z "$n" ]; then
    for candidate in $(seq 90 120); do
      [ -e "/tmp/.X11-unix/X$candidate" ] || [ -e "/tmp/.X$candidate-lock" ] && continue
      n="$candidate"
      break
    done
  fi
  if [ -z "$n" ]; then
    echo "xvfb: no free display number from 90 to 120" >&2
    return 1
  fi
  # -noreset: a server that resets when its last client leaves refuses the next one a while.
  local second=()
  [ -n "${xvfb_screen2:-}" ] && second=(-screen 1 "$xvfb_screen2")
  Xvfb ":$n" -screen 0 "${xvfb_screen:-1280x1024x24}" "${second[@]}" -nolisten tcp -noreset \
    >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "xvfb: Xvfb :$n did not start" >&2
  return 1
}

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
