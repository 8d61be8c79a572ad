#pragma once
#include <memory>

#include "ofConstants.h"

struct DrawPicture;

// The picture of an image that the screen shows: the pixels as last loaded (not as the
// image holds them now), and which rows or columns were loaded since the screen last asked.
class ofTexture {
public:
  ofTexture();
  ~ofTexture();
  ofTexture(const ofTexture&) = delete;
  ofTexture& operator=(const ofTexture&) = delete;

  // Makes a black w x h picture whose pixels are laid out as layout.
  void allocate(int w, int h, PixelLayout layout);
  // Loads w x h pixels laid out as layout into the picture (converted to its own layout).
  void loadData(const unsigned char* data, int w, int h, PixelLayout layout);
  // Loads rowCount rows of w pixels, the first of them at picture row firstRow; data points
  // at that first row.
  void loadRows(const unsigned char* data, int w, int firstRow, int rowCount, PixelLayout layout);
  // Loads columnCount columns from firstColumn on, of every row, out of w x h pixels that
  // are the whole picture's (data points at their first row).
  void loadColumns(const unsigned char* data, int w, int h, int firstColumn, int columnCount,
                   PixelLayout layout);
  // Draws the picture into the w x h rectangle with top-left corner (x, y), tinted by the
  // current colour: records it in the kit's draw list, which the view paints.
  void draw(float x, float y, float w, float h);
  // Frees the picture.
  void clear();
  // True once the picture exists.
  bool bAllocated() const;

private:
  std::unique_ptr<DrawPicture> data;
};
