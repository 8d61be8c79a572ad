// Where a render's picture differs from the one painted before: what the view repaints.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "DrawList.h"
#include "ofConstants.h"
#include "ofGraphics.h"
#include "ofImage.h"

namespace {

// The engine's picture: the strip at (20, 20), and over its corner the preview, a quarter of
// the camera frame, with a red line at the marker row.
class DrawDamageTest : public ::testing::Test {
protected:
  void SetUp() override {
    strip.allocate(640, 700, OF_IMAGE_COLOR);
    camera.allocate(640, 480, OF_IMAGE_COLOR);
    shown = render();
    // What the first painting took.
    render().damageSince(DrawList());
  }
  void TearDown() override { ofDrawList().reset(); }

  DrawList render() {
    ofDrawList().reset();
    ofDrawList().add(DrawOp::clear(background));
    ofSetColor(0xFFFFFF);
    strip.draw(20, 20);
    if (previewShown) {
      camera.draw(20, 20, 160, 120);
      ofSetColor(0xFF0000);
      ofRect(20, markerRow, 160, 1);
      ofSetColor(0xFFFFFF);
    }
    return ofDrawList();
  }
  // The damage of the next render against the one before it.
  DrawDamage next() {
    const DrawList latest = render();
    const DrawDamage damage = latest.damageSince(shown);
    shown = latest;
    return damage;
  }
  static bool has(const DrawDamage& damage, const DrawRect& rect) {
    return std::any_of(damage.rects.begin(), damage.rects.end(), [&rect](const DrawRect& r) {
      return r.x == rect.x && r.y == rect.y && r.w == rect.w && r.h == rect.h;
    });
  }
  void writeStripRow(int row) {
    std::fill_n(strip.getPixels() + row * 640 * 3, 640 * 3, 200);
    strip.updateRows(row, 1);
  }

  ofImage strip;
  ofImage camera;
  DrawList shown;
  bool previewShown = false;
  float markerRow = 80.0f;
  int background = 0x000000;
};

}  // namespace

TEST_F(DrawDamageTest, NothingChangedNothingToPaint) {
  EXPECT_TRUE(next().empty());
  EXPECT_TRUE(next().empty());
}

TEST_F(DrawDamageTest, ANewStripRowIsItsOwnOnePixelBand) {
  for (int row : {0, 5, 699}) {
    writeStripRow(row);
    const DrawDamage damage = next();
    EXPECT_FALSE(damage.everything) << row;
    ASSERT_EQ(damage.rects.size(), 1u) << row;
    EXPECT_TRUE(has(damage, DrawRect{20, 20 + row, 640, 1})) << row;
    EXPECT_TRUE(next().empty()) << "a row is painted once";
  }
}

// A column strip's new columns are painted as their own band, whole rows as before; what
// the screen paints from holds the new columns.
TEST_F(DrawDamageTest, NewStripColumnsAreTheirOwnBandAndReachThePicture) {
  struct Case {
    int first, count;
  } cases[] = {{0, 1}, {317, 4}, {636, 4}};
  for (const Case& c : cases) {
    for (int y = 0; y < 700; ++y)
      std::fill_n(strip.getPixels() + (y * 640 + c.first) * 3, c.count * 3, 100 + c.count);
    strip.updateColumns(c.first, c.count);
    const DrawDamage damage = next();
    ASSERT_EQ(damage.rects.size(), 1u) << c.first;
    EXPECT_TRUE(has(damage, DrawRect{20 + c.first, 20, c.count, 700})) << c.first;
    EXPECT_TRUE(next().empty()) << "columns are painted once";
    const DrawPicture* picture = shown.ops()[1].picture;
    ASSERT_NE(picture, nullptr);
    for (int y : {0, 350, 699})
      EXPECT_EQ(picture->pixels[y * picture->bytesPerRow + (c.first + c.count - 1) * 3],
                100 + c.count);
  }
  // Columns and a row in one tick: one band holding both.
  writeStripRow(3);
  strip.updateColumns(10, 2);
  EXPECT_TRUE(has(next(), DrawRect{20, 20, 640, 700}));
}

// The preview is filtered down from four camera rows a row: a changed camera row reaches
// the preview rows its filter reads it for.
TEST_F(DrawDamageTest, ACameraRowReachesThePreviewRowsThatAreFilteredFromIt) {
  previewShown = true;
  next();
  camera.updateRows(240, 1);
  const DrawDamage damage = next();
  ASSERT_EQ(damage.rects.size(), 1u);
  const DrawRect r = damage.rects[0];
  EXPECT_EQ(r.x, 20);
  EXPECT_EQ(r.w, 160);
  EXPECT_LE(r.y, 80 - 1);
  EXPECT_GE(r.y + r.h, 80 + 2);
  EXPECT_LE(r.h, 5) << "not the whole preview";
}

TEST_F(DrawDamageTest, WhatMovedCameOrWentIsPaintedWhereItWasAndWhereItIs) {
  const DrawRect preview{20, 20, 160, 120};
  const struct {
    const char* change;
    std::function<void()> act;
    std::vector<DrawRect> painted;
    bool everything;
  } cases[] = {
      {"preview shown", [&] { previewShown = true; }, {preview, {20, 80, 160, 1}}, false},
      {"marker moved", [&] { markerRow = 139.0f; }, {{20, 80, 160, 1}, {20, 139, 160, 1}}, false},
      {"preview hidden", [&] { previewShown = false; }, {preview, {20, 139, 160, 1}}, false},
      {"background changed", [&] { background = 0x102030; }, {}, true},
  };
  for (const auto& c : cases) {
    c.act();
    const DrawDamage damage = next();
    EXPECT_EQ(damage.everything, c.everything) << c.change;
    for (const DrawRect& r : c.painted)
      EXPECT_TRUE(has(damage, r)) << c.change << ": " << r.x << "," << r.y << " " << r.w << "x"
                                  << r.h;
    EXPECT_TRUE(next().empty()) << c.change << ": painted once";
  }
}

// A texture drawn twice hands over its rows once and both places are painted.
TEST_F(DrawDamageTest, ATextureDrawnTwiceIsPaintedInBothPlaces) {
  ofDrawList().reset();
  strip.draw(20, 20);
  strip.draw(20, 400);
  DrawList twice = ofDrawList();
  twice.damageSince(DrawList());
  writeStripRow(3);
  ofDrawList().reset();
  strip.draw(20, 20);
  strip.draw(20, 400);
  const DrawDamage damage = ofDrawList().damageSince(twice);
  EXPECT_TRUE(has(damage, DrawRect{20, 23, 640, 1}));
  EXPECT_TRUE(has(damage, DrawRect{20, 403, 640, 1}));
}

// An image that goes takes its texture out of the list: nothing paints from freed pixels.
TEST(DrawListTextures, AGoneTextureIsForgottenByTheList) {
  ofDrawList().reset();
  {
    ofImage image;
    image.allocate(4, 4, OF_IMAGE_COLOR);
    image.draw(0, 0);
    ASSERT_EQ(ofDrawList().ops().size(), 1u);
    EXPECT_NE(ofDrawList().ops()[0].picture, nullptr);
  }
  EXPECT_EQ(ofDrawList().ops()[0].picture, nullptr);
  ofDrawList().reset();
}
