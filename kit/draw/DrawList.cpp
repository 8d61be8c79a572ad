#include "DrawList.h"

#include <algorithm>
#include <cmath>

namespace {

// The whole pixels a rectangle touches.
DrawRect covering(float x, float y, float w, float h) {
  // Rounds outward: x 1.5 with width 2 covers pixels 1 to 3, giving left 1 and width 3.
  const int left = static_cast<int>(std::floor(x));
  const int top = static_cast<int>(std::floor(y));
  const int right = static_cast<int>(std::ceil(x + w));
  const int bottom = static_cast<int>(std::ceil(y + h));
  return DrawRect{left, top, right - left, bottom - top};
}

// Pictures are compared by address, not by content; changed content is found through the loaded
// rows.
bool sameOp(const DrawOp& a, const DrawOp& b) {
  return a.kind == b.kind && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h &&
         a.color == b.color && a.picture == b.picture;
}

struct LoadedPart {
  const DrawPicture* picture;
  int first, end, left, right;
};

// Where rows [first, end) of columns [left, right) of a picture land. A scaled picture is
// filtered between neighbouring pixels, so the pixels next to those reach a little further.
// Whole rows loaded cover the op's whole width.
DrawRect loadedBand(const DrawOp& op, const DrawPicture& picture, const LoadedPart& part) {
  const float perRow = op.h / static_cast<float>(picture.height);
  const float perColumn = op.w / static_cast<float>(picture.width);
  const bool scaled =
      op.w != static_cast<float>(picture.width) || op.h != static_cast<float>(picture.height);
  const float rowReach = scaled ? std::max(perRow, 1.0f) : 0.0f;
  const float top = op.y + static_cast<float>(part.first) * perRow - rowReach;
  const float bottom = op.y + static_cast<float>(part.end) * perRow + rowReach;
  if (part.left <= 0 && part.right >= picture.width) return covering(op.x, top, op.w, bottom - top);
  const float columnReach = scaled ? std::max(perColumn, 1.0f) : 0.0f;
  const float left = op.x + static_cast<float>(part.left) * perColumn - columnReach;
  const float right = op.x + static_cast<float>(part.right) * perColumn + columnReach;
  return covering(left, top, right - left, bottom - top);
}

}  // namespace

void DrawPicture::markLoaded(int first, int end) {
  if (loadedFirst >= loadedEnd) {
    loadedFirst = first;
    loadedEnd = end;
  } else {
    loadedFirst = std::min(loadedFirst, first);
    loadedEnd = std::max(loadedEnd, end);
  }
  loadedLeft = 0;
  loadedRight = width;
}

void DrawPicture::markLoadedColumns(int left, int right) {
  const bool none = loadedFirst >= loadedEnd;
  loadedFirst = 0;
  loadedEnd = height;
  loadedLeft = none ? left : std::min(loadedLeft, left);
  loadedRight = none ? right : std::max(loadedRight, right);
}

void DrawPicture::takeLoaded(int& first, int& end, int& left, int& right) {
  first = loadedFirst;
  end = loadedEnd;
  left = loadedLeft;
  right = loadedRight;
  loadedFirst = loadedEnd = loadedLeft = loadedRight = 0;
}

DrawOp DrawOp::clear(int color) {
  DrawOp op;
  op.kind = Kind::Clear;
  op.color = color;
  return op;
}

DrawOp DrawOp::image(DrawPicture* picture, float x, float y, float w, float h, int tint) {
  DrawOp op;
  op.kind = Kind::Picture;
  op.x = x;
  op.y = y;
  op.w = w;
  op.h = h;
  op.color = tint;
  op.picture = picture;
  return op;
}

DrawOp DrawOp::fill(float x, float y, float w, float h, int color) {
  // Filled from (x, y) to (x + w, y + h) whichever way round the corners are given.
  if (w < 0.0f) {
    x += w;
    w = -w;
  }
  if (h < 0.0f) {
    y += h;
    h = -h;
  }
  DrawOp op = image(nullptr, x, y, w, h, color);
  op.kind = Kind::Fill;
  return op;
}

void DrawList::reset() { operations.clear(); }

void DrawList::add(const DrawOp& op) { operations.push_back(op); }

// The operation stays in place with a null picture, so later ones keep their positions for the
// comparison in damageSince.
void DrawList::forget(const DrawPicture* picture) {
  for (DrawOp& op : operations)
    if (op.picture == picture) op.picture = nullptr;
}

DrawDamage DrawList::damageSince(const DrawList& shown) const {
  DrawDamage damage;
  const auto bounds = [&damage](const DrawOp& op) {
    if (op.kind == DrawOp::Kind::Clear) {
      damage.everything = true;
    } else {
      const DrawRect r = covering(op.x, op.y, op.w, op.h);
      if (r.w > 0 && r.h > 0) damage.rects.push_back(r);
    }
  };
  // Each picture's record is taken once, however often it is drawn.
  std::vector<LoadedPart> loaded;
  for (const DrawOp& op : operations) {
    if (op.picture == nullptr) continue;
    const bool seen = std::any_of(loaded.begin(), loaded.end(),
                                  [&op](const LoadedPart& l) { return l.picture == op.picture; });
    if (seen) continue;
    LoadedPart part{op.picture, 0, 0, 0, 0};
    op.picture->takeLoaded(part.first, part.end, part.left, part.right);
    loaded.push_back(part);
  }
  const std::vector<DrawOp>& before = shown.operations;
  const size_t count = std::max(before.size(), operations.size());
  for (size_t i = 0; i < count; ++i) {
    const DrawOp* was = i < before.size() ? &before[i] : nullptr;
    const DrawOp* now = i < operations.size() ? &operations[i] : nullptr;
    if (was != nullptr && now != nullptr && sameOp(*was, *now)) {
      if (now->picture == nullptr || now->picture->height == 0) continue;
      for (const LoadedPart& part : loaded)
        if (part.picture == now->picture && part.first < part.end && part.left < part.right)
          damage.rects.push_back(loadedBand(*now, *now->picture, part));
      continue;
    }
    if (was != nullptr) bounds(*was);
    if (now != nullptr) bounds(*now);
  }
  return damage;
}

DrawList& ofDrawList() {
  // One picture is being drawn at a time, like the one window it is drawn for. Never
  // destroyed: the exit handler runs after static objects are gone, and the textures it
  // destroys still forget themselves in the list.
  static DrawList* const list = new DrawList;
  return *list;
}
