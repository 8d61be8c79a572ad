#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program.
# Idempotent: prints nothing and touches nothing when every package is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config git
  qt6-base-dev qt6-tools-dev libqt6uitools6 qt6-base-dev-tools
  # Qt's UiTools CMake package looks for OpenGLWidgets, though nothing here draws with GL.
  libqt6opengl6-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-tools
  # A render decodes what GStreamer would decode with libav through libav itself.
  libavcodec-dev libavutil-dev
  # Test files in the encodings and colour tags cameras and phones write.
  ffmpeg
  libfreeimage-dev libpng-dev
  librtaudio-dev libsndfile1-dev
  libpoco-dev
  sound-theme-freedesktop
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev xvfb xauth xdotool x11-utils imagemagick
  fonts-dejavu-core
  python3-opencv
  desktop-file-utils appstream
  dpkg-dev file lintian man-db gstreamer1.0-pipewire
  # The sources' layout is checked against .clang-format.
  clang-format
  # The PipeWire daemon is followed through its own client library.
  libpipewire-0.3-dev
  # Remote control: HTTP and WebSockets on Qt's event loop, OSC through liblo.
  qt6-httpserver-dev qt6-websockets-dev liblo-dev
  # The remote control's tests: OSC's command-line client, a real browser driven headless.
  liblo-tools chromium chromium-driver python3-selenium
  # The token test's client and the address of its own network namespace.
  curl iproute2
)
# A monitor unplugged under test: Xorg's dummy video driver, its RandR outputs switched by xrandr.
PACKAGES+=(xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils)
# Cameras from PipeWire and libcamera, a private PipeWire for the tests, ALSA's message hook.
PACKAGES+=(gstreamer1.0-pipewire gstreamer1.0-libcamera pipewire wireplumber dbus-daemon libasound2-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
