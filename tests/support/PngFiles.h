#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A PNG decoded with libpng, independently of the image library the program writes with.
struct DecodedPng {
  bool ok = false;       // an 8-bit RGB picture, in rgb
  bool decoded = false;  // any non-interlaced picture, in pixels
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  int colorType = -1;
  int interlace = -1;
  unsigned int ppmX = 0;  // physical resolution, pixels per metre (0 when absent)
  unsigned int ppmY = 0;
  std::vector<unsigned char> rgb;     // rows top first, 3 bytes a pixel
  std::vector<unsigned char> pixels;  // rows top first, as stored in the file
};

// Decodes a PNG with libpng, a decoder independent of the image library under test.
DecodedPng readPng(const std::string& path);
// The text of the PNG's text chunk (tEXt, zTXt or iTXt) with keyword that comes before its
// pixels, read with libpng; empty when it has none.
std::string pngText(const std::string& path, const std::string& keyword);
// The width and height a PNG's header gives, without decoding the picture (for pictures too
// big to hold decoded); {-1, -1} when the file has no such header.
std::pair<long long, long long> pngSize(const std::string& path);
// Writes an 8-bit RGB PNG whose pixel (x, y) comes from pixel(x, y, rgb).
bool writePng(const std::string& path, int w, int h,
              const std::function<void(int, int, unsigned char*)>& pixel);
// A picture of flat 32 x 32 blocks, each its own colour, for writePng: every block middle has
// one known colour, which scaled texture filtering leaves exact.
void flatBlockPixel(int x, int y, unsigned char* rgb);
// A GStreamer source that shows the PNG as a camera, fps frames a second: live ones at the
// wall clock's pace, others as fast as the clock-synced sink takes them.
std::string stillPictureSource(const std::string& png, int fps = 30, bool live = true);
