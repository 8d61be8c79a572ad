#pragma once
#include <algorithm>

#include "FrameSize.h"
#include "Slit.h"

// The geometry the program starts with, a row slit on the camera frame asked for by default,
// and where the strip stands in the window, in logical pixels: the one set of numbers the
// engine, the command line's options, main and the window's fitting use. Other frame sizes
// and slits take their strip and preview sizes from the slit (engine/Slit.h).
namespace WindowGeometry {

// The camera frame asked for unless --size or a camera's stored size says otherwise; a
// camera may still open at a size of its own.
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
// The strip of a row slit on that frame: camera rows top to bottom, then wrapping.
constexpr int kStripWidth = 640;
constexpr int kStripHeight = Slit::kStripLength;
// The strip's top-left corner in the window; the preview covers the same corner.
constexpr int kStripLeft = 20;
constexpr int kStripTop = 20;
// The room the view keeps below the strip where the screen has it.
constexpr int kRoomBelow = 100;
// The window main asks for: the row strip with a margin each side, and room below it.
constexpr int kWindowWidth = kStripLeft + kStripWidth + kStripLeft;
constexpr int kWindowHeight = kStripTop + kStripHeight + kRoomBelow;

// The view a strip asks for: the strip with a margin each side and room below it, never
// smaller than the window main asks for (680 x 820 for the row strip of a 640 x 480 camera,
// 740 x 820 for its column strip).
constexpr FrameSize viewSizeFor(FrameSize strip) {
  return {std::max(kWindowWidth, kStripLeft + strip.width + kStripLeft),
          std::max(kWindowHeight, kStripTop + strip.height + kRoomBelow)};
}

// What of that view the picture needs: the strip and a margin all round; a small screen
// may leave off the rest.
constexpr FrameSize neededViewSizeFor(FrameSize strip) {
  return {kStripLeft + strip.width + kStripLeft, kStripTop + strip.height + kStripTop};
}

}  // namespace WindowGeometry
