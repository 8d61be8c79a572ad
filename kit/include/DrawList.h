#pragma once
#include <vector>

class ofTexture;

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
  // Picture: what is drawn; null once that texture is gone (nothing is drawn then).
  ofTexture* texture = nullptr;

  // The whole view in the colour.
  static DrawOp clear(int color);
  // The texture into the rectangle, tinted.
  static DrawOp picture(ofTexture* texture, float x, float y, float w, float h, int tint);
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
// pixels, which the view paints and compares with the list it painted before.
class DrawList {
public:
  // Forgets every operation, to record a new render.
  void reset();
  // Appends one operation.
  void add(const DrawOp& op);
  // The operations in the order drawn.
  const std::vector<DrawOp>& ops() const { return operations; }
  // Where a picture of this list may differ from one of shown: the bounds of operations
  // that changed, came or went, and the rows loaded into this list's textures since they
  // were last asked (their record is taken). Only this list's textures are read.
  DrawDamage damageSince(const DrawList& shown) const;
  // The texture is going away: operations that name it draw nothing from now on.
  void forget(const ofTexture* texture);

private:
  std::vector<DrawOp> operations;
};

// The list the kit's drawing calls (ofRect, ofTexture::draw and so ofImage::draw) record
// into: the picture of the latest render. Main thread only.
DrawList& ofDrawList();
