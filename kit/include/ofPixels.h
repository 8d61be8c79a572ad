#pragma once
#include <memory>
#include <string>

#include "ofConstants.h"

// The pixel record of an image: bytes, size and layout.
struct ofPixels {
  std::unique_ptr<unsigned char[]> pixels;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int bytesPerPixel = 0;
  PixelLayout layout = PixelLayout::Rgb;
  int ofImageType = -1;
  bool bAllocated = false;
};

// Bytes per pixel of an image type (OF_IMAGE_GRAYSCALE, _COLOR, _COLOR_ALPHA); 0 for any
// other value.
int ofImageBytesPerPixel(int imageType);
// Writes the pixels as an image file, whole or not at all; never replaces a file.
// The format follows the extension; the path actually written goes to writtenPath.
// The pixels are encoded where they are, rearranged and put back before it returns, so
// nothing else may read or write them meanwhile.
bool saveImageFromPixels(std::string fileName, ofPixels& pix, std::string* writtenPath = nullptr);
// As above; the path written goes to writtenPath, or on failure the reason (the error line
// without its prefix and component) to reason.
bool saveImageFromPixels(const std::string& fileName, ofPixels& pix, std::string& writtenPath,
                         std::string& reason);
// Releases the image library if it was started.
void ofCloseFreeImage();
// Starts the image library once.
void ofInitFreeImage();
