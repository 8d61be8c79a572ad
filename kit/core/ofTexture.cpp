/*
 * Holds a picture in ordinary memory and records requests to draw it; the painting happens later,
 * from the draw list. Loads copy pixels into the picture, converting layouts where needed, and
 * mark the area they changed. An empty pixel vector means not allocated, in which case loads and
 * draws quietly do nothing. allocate() must therefore come before any load.
 */
#include "ofTexture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "DrawList.h"
#include "ofConstants.h"
#include "ofGraphics.h"
#include "ofLog.h"

namespace {

int bytesPerPixelOf(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Grey: return 1;
    case PixelLayout::Rgb: return 3;
    case PixelLayout::Rgba: return 4;
  }
  return 3;
}

// One pixel of another layout: grey spreads to every channel, colour turns grey by its red
// (grey keeps the first channel), alpha is opaque when missing.
void convertPixel(const unsigned char* from, int fromBytes, unsigned char* to, int toBytes) {
  // Starts as if the source were grey: a value of 90 becomes 90, 90, 90, 255, and colour sources
  // then overwrite green and blue.
  unsigned char rgba[4] = {from[0], from[0], from[0], 255};
  if (fromBytes >= 3) {
    rgba[1] = from[1];
    rgba[2] = from[2];
  }
  if (fromBytes == 4) rgba[3] = from[3];
  // Copies only the leading channels the target has: one byte keeps red, three drop alpha.
  std::memcpy(to, rgba, static_cast<size_t>(toBytes));
}

// count pixels of one row into the picture's layout: copied as they are when the layouts
// agree, else converted one by one.
void loadSpan(const unsigned char* from, int fromBytes, unsigned char* to, int toBytes, int count) {
  // Equal byte counts mean equal layouts here, as each layout has its own size.
  if (fromBytes == toBytes) {
    std::memcpy(to, from, static_cast<size_t>(count) * static_cast<size_t>(fromBytes));
    return;
  }
  for (int x = 0; x < count; ++x)
    convertPixel(from + x * fromBytes, fromBytes, to + x * toBytes, toBytes);
}

}  // namespace

ofTexture::ofTexture() : data(new DrawPicture) {}

// A list that still names this picture must not paint it once it is gone.
ofTexture::~ofTexture() { ofDrawList().forget(data.get()); }

bool ofTexture::bAllocated() const { return !data->pixels.empty(); }

void ofTexture::allocate(int w, int h, PixelLayout layout) {
  clear();
  if (w <= 0 || h <= 0) return;
  DrawPicture& d = *data;
  d.width = w;
  d.height = h;
  // Five RGB pixels take 15 bytes, rounded up to 16.
  d.bytesPerPixel = bytesPerPixelOf(layout);
  // Whole 32-bit words a row, the alignment image painters expect.
  d.bytesPerRow = (w * d.bytesPerPixel + 3) / 4 * 4;
  // Zeroed pixels are black, and with an alpha channel also fully transparent.
  d.pixels.assign(static_cast<size_t>(d.bytesPerRow) * static_cast<size_t>(h), 0);
  d.markLoaded(0, h);
}

void ofTexture::loadData(const unsigned char* pixels, int w, int h, PixelLayout layout) {
  loadRows(pixels, w, 0, h, layout);
}

// The first source row lands on firstRow, so pixels must point at the first row to load, not at
// the top of the image. The source is packed, while the target steps by bytesPerRow. A width below
// the texture's replaces only the left part of each row.
void ofTexture::loadRows(const unsigned char* pixels, int w, int firstRow, int rowCount,
                         PixelLayout layout) {
  DrawPicture& d = *data;
  if (d.pixels.empty() || pixels == nullptr) return;
  if (w < 0 || w > d.width || firstRow < 0 || rowCount < 0 || firstRow + rowCount > d.height) {
    ofLog(OF_LOG_ERROR, "ofTexture: cannot load rows %d to %d of %d pixels into a %d x %d texture",
          firstRow, firstRow + rowCount - 1, w, d.width, d.height);
    return;
  }
  if (rowCount == 0) return;
  const int fromBytes = bytesPerPixelOf(layout);
  const size_t fromRow = static_cast<size_t>(w) * static_cast<size_t>(fromBytes);
  for (int row = 0; row < rowCount; ++row) {
    loadSpan(pixels + static_cast<size_t>(row) * fromRow, fromBytes,
             d.pixels.data() + static_cast<size_t>(firstRow + row) * d.bytesPerRow, d.bytesPerPixel,
             w);
  }
  d.markLoaded(firstRow, firstRow + rowCount);
}

// Here pixels points at the top left of the whole image, unlike in loadRows(), so its size must
// equal the texture's. Each row skips firstColumn pixels on both sides, counted in each side's own
// pixel size: column 10 is byte 30 in RGB but 40 in RGBA.
void ofTexture::loadColumns(const unsigned char* pixels, int w, int h, int firstColumn,
                            int columnCount, PixelLayout layout) {
  DrawPicture& d = *data;
  if (d.pixels.empty() || pixels == nullptr) return;
  if (w != d.width || h != d.height || firstColumn < 0 || columnCount < 0 ||
      firstColumn + columnCount > d.width) {
    ofLog(OF_LOG_ERROR,
          "ofTexture: cannot load columns %d to %d of %d x %d pixels into a %d x %d texture",
          firstColumn, firstColumn + columnCount - 1, w, h, d.width, d.height);
    return;
  }
  if (columnCount == 0) return;
  const int fromBytes = bytesPerPixelOf(layout);
  const size_t fromRow = static_cast<size_t>(w) * static_cast<size_t>(fromBytes);
  for (int row = 0; row < h; ++row) {
    loadSpan(
        pixels + static_cast<size_t>(row) * fromRow + static_cast<size_t>(firstColumn) * fromBytes,
        fromBytes,
        d.pixels.data() + static_cast<size_t>(row) * d.bytesPerRow +
            static_cast<size_t>(firstColumn) * d.bytesPerPixel,
        d.bytesPerPixel, columnCount);
  }
  d.markLoadedColumns(firstColumn, firstColumn + columnCount);
}

void ofTexture::draw(float x, float y, float w, float h) {
  if (data->pixels.empty()) return;
  // The colour is taken now, so a later ofSetColor() does not affect this draw.
  ofDrawList().add(DrawOp::image(data.get(), x, y, w, h, ofGetColor()));
}

void ofTexture::clear() {
  DrawPicture& d = *data;
  // Assigning a new vector gives the memory back, where clearing the old one would keep its
  // capacity.
  d.pixels = std::vector<unsigned char>();
  d.width = d.height = d.bytesPerPixel = d.bytesPerRow = 0;
  d.loadedFirst = d.loadedEnd = d.loadedLeft = d.loadedRight = 0;
}
