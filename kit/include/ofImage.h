#pragma once
#include <memory>
#include <string>

#include "ofConstants.h"
#include "ofPixels.h"
#include "ofTexture.h"

// An image that owns its pixels and a texture of them: the picture the screen shows.
class ofImage {
public:
  ofImage();
  virtual ~ofImage();
  ofImage(const ofImage&) = delete;
  ofImage& operator=(const ofImage&) = delete;

  // Copies w x h pixels of the given type in and loads them into the texture; bOrderIsRGB
  // false swaps red and blue.
  void setFromPixels(const unsigned char* pixels, int w, int h, int newType,
                     bool bOrderIsRGB = true);
  // Makes the pixels w x h of the given type, all zero (black), loaded as setFromPixels does.
  void allocate(int w, int h, int newType);
  // The image's own pixel bytes (null while empty); call updateRows() or updateColumns()
  // after writing into them.
  unsigned char* getPixels();
  // Rows firstRow .. firstRow + rowCount - 1 of getPixels() changed: loads just those into
  // the texture.
  void updateRows(int firstRow, int rowCount);
  // Columns firstColumn .. firstColumn + columnCount - 1 of every row changed: loads just
  // those into the texture.
  void updateColumns(int firstColumn, int columnCount);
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
