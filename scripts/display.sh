# Sourced by the commands that need an X display. When none is set it starts Xvfb (see
# xvfb.sh) and stops it when the calling script exits. Qt is told to use X.
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
trap xvfb_stop EXIT
if [ -z "${DISPLAY:-}" ]; then
  xvfb_start
fi
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-xcb}"
