#pragma once
#include <memory>

// One GL texture holding an image; made only while a GL context is current.
class ofTexture {
public:
  ofTexture();
  ~ofTexture();
  ofTexture(const ofTexture&) = delete;
  ofTexture& operator=(const ofTexture&) = delete;

  // Reserves a w x h texture of the given GL format (GL_RGB, GL_RGBA, GL_LUMINANCE).
  void allocate(int w, int h, int internalGlDataType);
  // Uploads w x h pixels of the given GL format into the texture.
  void loadData(const unsigned char* data, int w, int h, int glDataType);
  // Uploads rowCount rows of w pixels, the first of them at texture row firstRow; data points
  // at that first row.
  void loadRows(const unsigned char* data, int w, int firstRow, int rowCount, int glDataType);
  // Draws the texture as a quad with top-left corner (x, y), tinted by the current colour.
  void draw(float x, float y, float w, float h);
  // Deletes the GL texture (only while a context is current) and forgets it.
  void clear();
  // True once a GL texture exists.
  bool bAllocated() const;

private:
  friend void ofReleaseTextures();
  struct Data;
  std::unique_ptr<Data> data;
};

// Deletes every texture made in the current context, which is about to be destroyed; each
// owner makes its texture again in the next context with its next upload.
void ofReleaseTextures();
// True when a GL context is current on this thread.
bool ofGLContextIsCurrent();
