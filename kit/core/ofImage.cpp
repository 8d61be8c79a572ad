#include "ofImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "AtomicFileWriter.h"
#include "image/FreeImageBitmap.h"
#include "ofLog.h"
#include "ofUtils.h"

namespace {

// FreeImage is started and closed once per process; the snapshot writer may start it.
std::mutex freeImageMutex;
bool freeImageStarted = false;

int glDataTypeOf(int imageType) {
  switch (imageType) {
    case OF_IMAGE_GRAYSCALE: return GL_LUMINANCE;
    case OF_IMAGE_COLOR_ALPHA: return GL_RGBA;
    default: return GL_RGB;
  }
}

// Logs why a save failed, under the component's name when it has one, and keeps that
// reason for the caller.
bool failed(std::string& reason, const std::string& why, bool named = true) {
  reason = why;
  ofLog(OF_LOG_ERROR, named ? "ofImage: " + why : why);
  return false;
}

// The FreeImage format named by the file's extension; FIF_UNKNOWN with the reason.
FREE_IMAGE_FORMAT writableFormatFor(const std::string& fullPath, const ofPixels& pix,
                                    std::string& reason) {
  const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(fullPath.c_str());
  if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif)) {
    reason = "could not save " + fullPath + ": no image format writes that extension";
    return FIF_UNKNOWN;
  }
  if (!FreeImage_FIFSupportsExportBPP(fif, pix.bitsPerPixel)) {
    reason = "could not save " + fullPath + ": the " + FreeImage_GetFormatFromFIF(fif) +
             " format cannot hold " + std::to_string(pix.bitsPerPixel) + "-bit pixels";
    return FIF_UNKNOWN;
  }
  return fif;
}

// Lent pixels are encoded in place (and put back), without a second picture in memory;
// others are copied, for pixels that someone else may be reading meanwhile.
bool encode(ofPixels& pix, bool lendPixels, FREE_IMAGE_FORMAT fif,
            std::vector<unsigned char>& encoded) {
  const FreeImageBitmap bitmap =
      lendPixels ? FreeImageBitmap(FreeImageBitmap::Lend{}, pix.pixels.get(), pix.width,
                                   pix.height, pix.bytesPerPixel)
                 : FreeImageBitmap(pix.pixels.get(), pix.width, pix.height, pix.bytesPerPixel);
  return bitmap.isValid() && bitmap.encode(fif, encoded);
}

bool savePixels(const std::string& fileName, ofPixels& pix, bool lendPixels,
                std::string& writtenPath, std::string& reason) {
  if (!pix.bAllocated) return failed(reason, "error saving image - pixels aren't allocated", false);
  if (!ofDataPathRootIsKnown() && (fileName.empty() || fileName[0] != '/')) {
    return failed(reason, "could not save " + fileName +
                              ": the data folder is unknown (the executable's path could not be "
                              "read)");
  }
  ofInitFreeImage();
  const std::string fullPath = ofToDataPath(fileName);
  const FREE_IMAGE_FORMAT fif = writableFormatFor(fullPath, pix, reason);
  if (fif == FIF_UNKNOWN) return failed(reason, reason);
  const std::string folder = AtomicFileWriter::folderOf(fullPath);
  if (!AtomicFileWriter::makeFolders(folder)) {
    return failed(reason, "could not save " + fullPath + ": could not create folder " + folder +
                              ": " + std::strerror(errno));
  }
  std::vector<unsigned char> encoded;
  if (!encode(pix, lendPixels, fif, encoded)) {
    return failed(reason, "could not save " + fullPath + ": FreeImage could not encode the pixels");
  }
  std::string written;
  if (!AtomicFileWriter::writeNewFile(fullPath, encoded, written))
    return failed(reason, "could not save " + fullPath + ": " + std::strerror(errno));
  ofLog(OF_LOG_NOTICE, "ofImage: saved %s", written.c_str());
  writtenPath = written;
  return true;
}

}  // namespace

void ofInitFreeImage() {
  std::lock_guard<std::mutex> lock(freeImageMutex);
  if (freeImageStarted) return;
  FreeImage_Initialise();
  freeImageStarted = true;
}

void ofCloseFreeImage() {
  std::lock_guard<std::mutex> lock(freeImageMutex);
  if (!freeImageStarted) return;
  FreeImage_DeInitialise();
  freeImageStarted = false;
}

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
  std::memcpy(myPixels.pixels.get(), pixels, pixelCount * static_cast<size_t>(bytes));
  if (!bOrderIsRGB && bytes > 1) FreeImageBitmap::swapRedAndBlue(myPixels.pixels.get(), pixelCount, bytes);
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
  if (firstRow < 0 || firstRow + rowCount > height) {
    ofLog(OF_LOG_ERROR, "ofImage: rows %d to %d lie outside a %d-row image", firstRow,
          firstRow + rowCount - 1, height);
    return;
  }
  markRowsDirty(firstRow, firstRow + rowCount);
  update();
}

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
  if (textureMissing) {
    tex.allocate(width, height, myPixels.glDataType);
    markRowsDirty(0, height);
  }
  const size_t rowBytes = static_cast<size_t>(width) * myPixels.bytesPerPixel;
  tex.loadRows(myPixels.pixels.get() + dirtyFirst * rowBytes, width, dirtyFirst,
               dirtyEnd - dirtyFirst, myPixels.glDataType);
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

void ofImage::setUseTexture(bool use) {
  bUseTexture = use;
  if (use) return;
  // A texture made again later takes all rows, so nothing stays pending.
  tex.clear();
  dirtyFirst = dirtyEnd = 0;
}

void ofImage::allocatePixels(int w, int h, int newType) {
  if (myPixels.bAllocated && w == width && h == height && newType == type) return;
  const int bytes = ofImageBytesPerPixel(newType);
  myPixels.pixels.reset(new unsigned char[static_cast<size_t>(w) * h * bytes]);
  myPixels.width = w;
  myPixels.height = h;
  myPixels.bytesPerPixel = bytes;
  myPixels.bitsPerPixel = bytes * 8;
  myPixels.glDataType = glDataTypeOf(newType);
  myPixels.ofImageType = newType;
  myPixels.bAllocated = true;
  width = w;
  height = h;
  bpp = bytes * 8;
  type = newType;
  // A texture of the old size or format is no use; the next load makes a fitting one.
  tex.clear();
}

bool saveImageFromPixels(std::string fileName, ofPixels& pix, std::string* writtenPath) {
  std::string written, reason;
  if (!savePixels(fileName, pix, true, written, reason)) return false;
  if (writtenPath != nullptr) *writtenPath = written;
  return true;
}

bool saveImageFromPixels(const std::string& fileName, ofPixels& pix, std::string& writtenPath,
                         std::string& reason) {
  return savePixels(fileName, pix, true, writtenPath, reason);
}

int ofImageBytesPerPixel(int imageType) {
  switch (imageType) {
    case OF_IMAGE_GRAYSCALE: return 1;
    case OF_IMAGE_COLOR: return 3;
    case OF_IMAGE_COLOR_ALPHA: return 4;
    default: return 0;
  }
}
