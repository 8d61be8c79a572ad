#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Strip rows that the program's window shows (window rows 20 to 719, read at column 340 from
// the X server) that are not black; -1 when the window cannot be read. A source without
// black at the sampled column fills one row a new frame, so this counts frames that arrived.
int stripRowsShown(const std::string& windowId);

// A window as the X server shows it: where it lies on its screen, the screen's size, and its
// pixels (0xRRGGBB, rows top first), which are left empty when the window cannot be read
// whole (part of it off the screen, or gone).
struct WindowShot {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int screenWidth = 0;
  int screenHeight = 0;
  std::vector<uint32_t> pixels;
  bool onScreen() const {
    return width > 0 && x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight;
  }
  uint32_t at(int px, int py) const { return pixels[static_cast<size_t>(py) * width + px]; }
};
WindowShot shootWindow(const std::string& windowId);
