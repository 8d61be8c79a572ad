#pragma once

// The fixed geometry of the camera frame, the strip and the window, in logical pixels: the
// one set of numbers the engine, the command line's options and main use.
namespace WindowGeometry {

// The camera frame every source is scaled to.
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 480;
// The strip: one camera row per frame, top to bottom, then wrapping.
constexpr int kStripWidth = 640;
constexpr int kStripHeight = 700;
// The strip's top-left corner in the window; the preview covers the same corner.
constexpr int kStripLeft = 20;
constexpr int kStripTop = 20;
// The live preview: the camera frame at a quarter of its size.
constexpr int kPreviewWidth = 160;
constexpr int kPreviewHeight = 120;
// The window main asks for: the strip with a margin each side, and room below it.
constexpr int kWindowWidth = 680;
constexpr int kWindowHeight = 820;

}  // namespace WindowGeometry
