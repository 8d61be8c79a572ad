#include "ofPixels.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "AtomicFileWriter.h"
#include "FreeImageBitmap.h"
#include "LineTime.h"
#include "PngText.h"
#include "SavePixels.h"
#include "ofLog.h"
#include "ofUtils.h"

namespace {

// FreeImage is started and closed once per process; the snapshot writer may start it.
std::mutex freeImageMutex;
bool freeImageStarted = false;

// Logs why a save failed, under the component's name when it has one, and keeps that
// reason for the caller.
bool failed(std::string& reason, const std::string& why, bool named = true) {
  // why may be reason itself, as when savePixels passes on the format error; assigning a string to
  // itself leaves it unchanged.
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
  // An RGBA picture has 4 * 8 = 32 bits a pixel, for example, which JPEG cannot hold.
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
      lendPixels ? FreeImageBitmap(FreeImageBitmap::Lend{}, pix.pixels.get(), pix.width, pix.height,
                                   pix.bytesPerPixel)
                 : FreeImageBitmap(pix.pixels.get(), pix.width, pix.height, pix.bytesPerPixel);
  return bitmap.isValid() && bitmap.encode(fif, encoded);
}

}  // namespace

bool savePixels(const std::string& fileName, ofPixels& pix, bool lendPixels,
                std::string& writtenPath, std::string& reason, const std::string& pngTimes) {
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
  if (fif == FIF_PNG && !pngTimes.empty()) addPngText(encoded, LineTime::kPngKeyword, pngTimes);
  std::string written;
  if (!AtomicFileWriter::writeNewFile(fullPath, encoded, written))
    return failed(reason, "could not save " + fullPath + ": " + std::strerror(errno));
  ofLog(OF_LOG_NOTICE, "ofImage: saved %s", written.c_str());
  writtenPath = written;
  return true;
}

void ofInitFreeImage() {
  std::lock_guard<std::mutex> lock(freeImageMutex);
  if (freeImageStarted) return;
  FreeImage_Initialise();
  freeImageStarted = true;
}

// Call it when no save is under way: the lock covers starting and closing, not an encode in
// progress. A later save starts FreeImage again.
void ofCloseFreeImage() {
  std::lock_guard<std::mutex> lock(freeImageMutex);
  if (!freeImageStarted) return;
  FreeImage_DeInitialise();
  freeImageStarted = false;
}

bool saveImageFromPixels(std::string fileName, ofPixels& pix, std::string* writtenPath) {
  std::string written, reason;
  // The reason is dropped here because savePixels has already logged it.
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
    // Zero marks an unknown type; a buffer size computed from it is 0 too.
    default: return 0;
  }
}
