#pragma once

// The geometry the program starts with, a row slit on the camera frame asked for by default,
// and where the strip stands in the window, in logical pixels: the one set of numbers the
// engine, the command line's options and main use. Other frame sizes and slits take their
// strip and preview sizes from the slit (engine/Slit.h).
namespace WindowGeometry {

// The camera frame asked for unless --size or a camera's stored size says otherwise; a
// camera may still open at a size of its own.
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
// The strip of a row slit on that frame: camera rows top to bottom, then wrapping.
constexpr int kStripWidth = 640;
constexpr int kStripHeight = 700;
// The strip's top-left corner in the window; the preview covers the same corner.
constexpr int kStripLeft = 20;
constexpr int kStripTop = 20;
// The live preview of that frame: a quarter of its size.
constexpr int kPreviewWidth = 160;
constexpr int kPreviewHeight = 120;
// The window main asks for: the strip with a margin each side, and room below it.
constexpr int kWindowWidth = 680;
constexpr int kWindowHeight = 820;

}  // namespace WindowGeometry
