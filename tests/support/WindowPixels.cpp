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
  XImage* image = XGetImage(display, static_cast<Window>(std::stoul(windowId)), kColumn,
                            kStripTop, 1, kStripRows, AllPlanes, ZPixmap);
  if (image != nullptr) {
    rows = 0;
    for (int y = 0; y < image->height; ++y) rows += (XGetPixel(image, 0, y) & 0xFFFFFF) != 0;
    XDestroyImage(image);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return rows;
}
