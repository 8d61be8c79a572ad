#pragma once
#include <memory>
#include <string>

#include "ofConstants.h"
#include "ofTexture.h"

// The pixel record of an image: bytes, size and layout.
struct ofPixels {
  std::unique_ptr<unsigned char[]> pixels;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  int bytesPerPixel = 0;
  int glDataType = 0;
  int ofImageType = -1;
  bool bAllocated = false;
};

// An image that owns its pixels and a texture of them: the picture the screen shows.
class ofImage {
public:
  ofImage();
  virtual ~ofImage();
  ofImage(const ofImage&) = delete;
  ofImage& operator=(const ofImage&) = delete;

  // Copies w x h pixels of the given type in and loads them into the texture; bOrderIsRGB
  // false swaps red and blue.
  void setFromPixels(const unsigned char* pixels, int w, int h, int newType, bool bOrderIsRGB = true);
  // Makes the pixels w x h of the given type, all zero (black), loaded as setFromPixels does.
  void allocate(int w, int h, int newType);
  // The image's own pixel bytes (null while empty); call updateRows() after writing into them.
  unsigned char* getPixels();
  // Rows firstRow .. firstRow + rowCount - 1 of getPixels() changed: loads just those into
  // the texture.
  void updateRows(int firstRow, int rowCount);
  // Loads whatever changed since the last load into the texture (all of it when the
  // texture was dropped or is new).
  void update();
  // Draws at the image's own size with top-left corner (x, y).
  void draw(float x, float y);
  // Draws the texture as last loaded, scaled to w x h with top-left corner (x, y); loads
  // nothing.
  void draw(float x, float y, float w, float h);
  // Saves the pixels under the data path of fileName; false (and one error line) on failure.
  // The path actually written (a free "-N" name when fileName is taken) goes to writtenPath.
  bool saveImage(std::string fileName, std::string* writtenPath = nullptr);
  // Keeps (or drops) a texture of the pixels.
  void setUseTexture(bool use);

  int width = 0;
  int height = 0;
  int bpp = 0;
  int type = -1;

private:
  // Storage for w x h pixels of newType; storage that already fits is kept as it is.
  void allocatePixels(int w, int h, int newType);
  void markRowsDirty(int firstRow, int rowEnd);
  ofPixels myPixels;
  ofTexture tex;
  bool bUseTexture = true;
  // Rows [dirtyFirst, dirtyEnd) are newer in the pixels than in the texture.
  int dirtyFirst = 0;
  int dirtyEnd = 0;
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
