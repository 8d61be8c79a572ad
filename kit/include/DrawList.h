#pragma once
#include <vector>

// Pixels that a draw list paints from (an ofTexture's): rows of bytesPerRow bytes, a
// multiple of 4, of one grey byte, three bytes RGB or four bytes RGBA a pixel; and the
// part loaded since the list last asked.
struct DrawPicture {
  std::vector<unsigned char> pixels;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  int bytesPerRow = 0;
  // What was loaded since the list last asked: rows [loadedFirst, loadedEnd) of columns
  // [loadedLeft, loadedRight).
  int loadedFirst = 0;
  int loadedEnd = 0;
  int loadedLeft = 0;
  int loadedRight = 0;
  // Notes rows [first, end) as loaded, all their columns.
  void markLoaded(int first, int end);
  // Notes columns [left, right) of every row as loaded.
  void markLoadedColumns(int left, int right);
  // The part loaded since the last call: rows [first, end) (first == end: none) of columns
  // [left, right); then none.
  void takeLoaded(int& first, int& end, int& left, int& right);
};

// A rectangle of the view in whole pixels (the view's logical pixels).
struct DrawRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// One thing a render drew.
struct DrawOp {
  enum class Kind { Clear, Picture, Fill };
  Kind kind = Kind::Clear;
  // Picture and Fill: the rectangle drawn into; Clear covers the whole view.
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  // 0xRRGGBB: the background, the fill, or the tint a picture's colours are multiplied by.
  int color = 0;
  // Picture: what is drawn; null once it is gone (nothing is drawn then).
  DrawPicture* picture = nullptr;

  // The whole view in the colour.
  static DrawOp clear(int color);
  // The pixels into the rectangle, tinted.
  static DrawOp image(DrawPicture* picture, float x, float y, float w, float h, int tint);
  // The rectangle in the colour.
  static DrawOp fill(float x, float y, float w, float h, int color);
};

// Where the picture changed: the whole view, or the rectangles.
struct DrawDamage {
  bool everything = false;
  std::vector<DrawRect> rects;
  // True when nothing changed.
  bool empty() const { return !everything && rects.empty(); }
};

// What one render drew, in order: the picture as a list of operations over the textures'
// pixels (DrawPicture), which the view paints and compares with the list it painted before.
class DrawList {
public:
  // Forgets every operation, to record a new render.
  void reset();
  // Appends one operation.
  void add(const DrawOp& op);
  // The operations in the order drawn.
  const std::vector<DrawOp>& ops() const { return operations; }
  // Where a picture of this list may differ from one of shown: the bounds of operations
  // that changed, came or went, and the rows or columns loaded into this list's pictures
  // since they were last asked (their record is taken). Only this list's pictures are read.
  DrawDamage damageSince(const DrawList& shown) const;
  // The pixels are going away: operations that name them draw nothing from now on.
  void forget(const DrawPicture* picture);

private:
  std::vector<DrawOp> operations;
};

// The list the kit's drawing calls (ofRect, ofTexture::draw and so ofImage::draw) record
// into: the picture of the latest render. Main thread only.
DrawList& ofDrawList();
