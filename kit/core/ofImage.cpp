/*
 * Keeps an image's pixels in memory and, while the texture is in use, a matching copy in an
 * ofTexture for drawing. Changes flow one way: a caller fills the pixels, names the rows or
 * columns it touched, and only those are loaded into the texture. Rows waiting to be loaded are
 * kept as one range, dirtyFirst up to but not including dirtyEnd, which is empty when the two are
 * equal. Writing through getPixels() alone changes nothing on screen until updateRows() or
 * updateColumns() follows.
 */
#include "ofImage.h"

#include <algorithm>
#include <cstring>

#include "image/FreeImageBitmap.h"
#include "image/SavePixels.h"
#include "ofLog.h"

namespace {

PixelLayout layoutOf(int imageType) {
  switch (imageType) {
    case OF_IMAGE_GRAYSCALE: return PixelLayout::Grey;
    case OF_IMAGE_COLOR_ALPHA: return PixelLayout::Rgba;
    default: return PixelLayout::Rgb;
  }
}

}  // namespace

ofImage::ofImage() { ofInitFreeImage(); }

ofImage::~ofImage() = default;

void ofImage::setFromPixels(const unsigned char* pixels, int w, int h, int newType,
                            bool bOrderIsRGB) {
  const int bytes = ofImageBytesPerPixel(newType);
  if (pixels == nullptr || w <= 0 || h <= 0 || bytes == 0) {
    ofLog(OF_LOG_ERROR, "ofImage: cannot take %d x %d pixels of type %d", w, h, newType);
    return;
  }
  allocatePixels(w, h, newType);
  const size_t pixelCount = static_cast<size_t>(w) * static_cast<size_t>(h);
  // The source rows must be packed without padding, since they are copied as one block.
  std::memcpy(myPixels.pixels.get(), pixels, pixelCount * static_cast<size_t>(bytes));
  // The swap works on the image's own copy, so the caller's buffer keeps its order; one-byte grey
  // has no order to swap.
  if (!bOrderIsRGB && bytes > 1)
    FreeImageBitmap::swapRedAndBlue(myPixels.pixels.get(), pixelCount, bytes);
  updateRows(0, h);
}

void ofImage::allocate(int w, int h, int newType) {
  const int bytes = ofImageBytesPerPixel(newType);
  if (w <= 0 || h <= 0 || bytes == 0) {
    ofLog(OF_LOG_ERROR, "ofImage: cannot make %d x %d pixels of type %d", w, h, newType);
    return;
  }
  allocatePixels(w, h, newType);
  std::memset(myPixels.pixels.get(), 0, static_cast<size_t>(w) * static_cast<size_t>(h) * bytes);
  updateRows(0, h);
}

unsigned char* ofImage::getPixels() { return myPixels.pixels.get(); }

void ofImage::updateRows(int firstRow, int rowCount) {
  if (!myPixels.bAllocated || rowCount <= 0) return;
  // The end may equal the height: in a 480-row image, 10 rows from 470 pass and 11 are refused.
  if (firstRow < 0 || firstRow + rowCount > height) {
    ofLog(OF_LOG_ERROR, "ofImage: rows %d to %d lie outside a %d-row image", firstRow,
          firstRow + rowCount - 1, height);
    return;
  }
  markRowsDirty(firstRow, firstRow + rowCount);
  update();
}

void ofImage::updateColumns(int firstColumn, int columnCount) {
  if (!myPixels.bAllocated || columnCount <= 0) return;
  if (firstColumn < 0 || firstColumn + columnCount > width) {
    ofLog(OF_LOG_ERROR, "ofImage: columns %d to %d lie outside a %d-column image", firstColumn,
          firstColumn + columnCount - 1, width);
    return;
  }
  if (!bUseTexture) return;
  // Rows waiting, or no texture yet: the whole load covers these columns too.
  if (!tex.bAllocated() || dirtyFirst < dirtyEnd) {
    markRowsDirty(0, height);
    update();
    return;
  }
  tex.loadColumns(myPixels.pixels.get(), width, height, firstColumn, columnCount, myPixels.layout);
}

// Widens the waiting range to cover both the old and the new rows. With 10 to 20 waiting, adding
// 40 to 50 gives 10 to 50, so the rows between are loaded again too.
void ofImage::markRowsDirty(int firstRow, int rowEnd) {
  if (dirtyFirst >= dirtyEnd) {
    dirtyFirst = firstRow;
    dirtyEnd = rowEnd;
    return;
  }
  dirtyFirst = std::min(dirtyFirst, firstRow);
  dirtyEnd = std::max(dirtyEnd, rowEnd);
}

void ofImage::update() {
  if (!bUseTexture || !myPixels.bAllocated) return;
  const bool textureMissing = !tex.bAllocated();
  if (!textureMissing && dirtyFirst >= dirtyEnd) return;
  // A new texture holds none of the image yet, so every row is loaded whatever was marked.
  if (textureMissing) {
    tex.allocate(width, height, myPixels.layout);
    markRowsDirty(0, height);
  }
  const size_t rowBytes = static_cast<size_t>(width) * myPixels.bytesPerPixel;
  // The source pointer must start at the first dirty row: at 640 RGB pixels a row is 1920 bytes,
  // so row 10 starts at byte 19200.
  tex.loadRows(myPixels.pixels.get() + dirtyFirst * rowBytes, width, dirtyFirst,
               dirtyEnd - dirtyFirst, myPixels.layout);
  dirtyFirst = dirtyEnd = 0;
}

void ofImage::draw(float x, float y) {
  draw(x, y, static_cast<float>(width), static_cast<float>(height));
}

void ofImage::draw(float x, float y, float w, float h) {
  if (!bUseTexture || !myPixels.bAllocated) return;
  tex.draw(x, y, w, h);
}

bool ofImage::saveImage(std::string fileName, std::string* writtenPath) {
  // Not lent: the image may be drawn or read while it is encoded.
  std::string written, reason;
  if (!savePixels(fileName, myPixels, false, written, reason)) return false;
  if (writtenPath != nullptr) *writtenPath = written;
  return true;
}

// After the texture was off, turning it on loads nothing by itself; draw() shows nothing until the
// next update makes the texture.
void ofImage::setUseTexture(bool use) {
  bUseTexture = use;
  if (use) return;
  // A texture made again later takes all rows, so nothing stays pending.
  tex.clear();
  dirtyFirst = dirtyEnd = 0;
}

void ofImage::allocatePixels(int w, int h, int newType) {
  // With size and type unchanged, the buffer and texture stay, so pointers from getPixels() remain
  // valid; otherwise they dangle after the reset below.
  if (myPixels.bAllocated && w == width && h == height && newType == type) return;
  const int bytes = ofImageBytesPerPixel(newType);
  // The new bytes are uninitialised: setFromPixels() copies over them all and allocate() zeroes
  // them.
  myPixels.pixels.reset(new unsigned char[static_cast<size_t>(w) * h * bytes]);
  myPixels.width = w;
  myPixels.height = h;
  myPixels.bytesPerPixel = bytes;
  myPixels.bitsPerPixel = bytes * 8;
  myPixels.layout = layoutOf(newType);
  myPixels.ofImageType = newType;
  myPixels.bAllocated = true;
  width = w;
  height = h;
  bpp = bytes * 8;
  type = newType;
  // A texture of the old size or format is no use; the next load makes a fitting one.
  tex.clear();
}
