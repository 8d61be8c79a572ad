#pragma once
#include <memory>

struct DrawPicture;

// The picture of an image that the screen shows: the pixels as last loaded (not as the
// image holds them now), and which rows were loaded since the screen last asked.
class ofTexture {
public:
  ofTexture();
  ~ofTexture();
  ofTexture(const ofTexture&) = delete;
  ofTexture& operator=(const ofTexture&) = delete;

  // Makes a black w x h picture of the given layout (GL_RGB, GL_RGBA, GL_LUMINANCE).
  void allocate(int w, int h, int internalGlDataType);
  // Loads w x h pixels of the given layout into the picture.
  void loadData(const unsigned char* data, int w, int h, int glDataType);
  // Loads rowCount rows of w pixels, the first of them at picture row firstRow; data points
  // at that first row.
  void loadRows(const unsigned char* data, int w, int firstRow, int rowCount, int glDataType);
  // Loads columnCount columns from firstColumn on, of every row, out of w x h pixels that
  // are the whole picture's (data points at their first row).
  void loadColumns(const unsigned char* data, int w, int h, int firstColumn, int columnCount,
                   int glDataType);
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
