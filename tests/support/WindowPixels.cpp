/*
 * Reads a window's pixels through Xlib, either one column of the strip or the whole window with
 * its place on the screen. Each read opens its own connection to the server DISPLAY names, and
 * installs an error handler under which a failed request returns a null or zero result. The
 * handler is process-wide, so the former one is put back before the function returns.
 */
#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Where the strip lies in the window, in pixels.
const int kStripTop = 20;
const int kStripRows = 700;
const int kColumn = 340;

// A window partly off the screen or already gone is a failed read, not the end of the test.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

int stripRowsShown(const std::string& windowId) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return -1;
  int rows = -1;
  const auto previous = XSetErrorHandler(ignoreError);
  XImage* image = XGetImage(display, static_cast<Window>(std::stoul(windowId)), kColumn, kStripTop,
                            1, kStripRows, AllPlanes, ZPixmap);
  if (image != nullptr) {
    rows = 0;
    // The mask keeps the 24 colour bits, so that whatever lies above them cannot make a black
    // pixel count as lit.
    for (int y = 0; y < image->height; ++y) rows += (XGetPixel(image, 0, y) & 0xFFFFFF) != 0;
    XDestroyImage(image);
  }
  // Errors may arrive late. XSync collects them while ignoreError is still installed; Xlib's
  // default handler would end the process.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return rows;
}

WindowShot shootWindow(const std::string& windowId) {
  WindowShot shot;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return shot;
  const auto previous = XSetErrorHandler(ignoreError);
  const Window window = static_cast<Window>(std::stoul(windowId));
  XWindowAttributes attributes{};
  Window child = 0;
  // Translating the window's corner (0, 0) to the root window gives its place on the screen. If
  // either call fails the width stays 0, so onScreen() is false and no image is asked for.
  if (XGetWindowAttributes(display, window, &attributes) != 0 &&
      XTranslateCoordinates(display, window, attributes.root, 0, 0, &shot.x, &shot.y, &child)) {
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.screenWidth = WidthOfScreen(attributes.screen);
    shot.screenHeight = HeightOfScreen(attributes.screen);
  }
  XImage* image = shot.onScreen() ? XGetImage(display, window, 0, 0, shot.width, shot.height,
                                              AllPlanes, ZPixmap)
                                  : nullptr;
  if (image != nullptr) {
    shot.pixels.reserve(static_cast<size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y)
      for (int x = 0; x < shot.width; ++x)
        shot.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return shot;
}
