// The kit's images drawn through their textures and painted as the view paints them: every
// pixel in its place, tinted, scaled, and only the rows loaded.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "DrawList.h"
#include "DrawListPainter.h"
#include "ofGraphics.h"
#include "ofImage.h"

namespace {

const int kFrameW = 200;
const int kFrameH = 160;

struct Rgb {
  int r, g, b;
};

using PixelRule = std::function<Rgb(int x, int y)>;

// Distinct rows and columns so a flipped or shifted texture shows.
Rgb pattern(int x, int y) { return Rgb{x * 19, y * 35, 255 - x * 7 - y * 11}; }

std::vector<unsigned char> makePixels(int w, int h, int bytesPerPixel, const PixelRule& rule) {
  std::vector<unsigned char> pixels;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = rule(x, y);
      const unsigned char all[4] = {static_cast<unsigned char>(c.r),
                                    static_cast<unsigned char>(c.g),
                                    static_cast<unsigned char>(c.b), 255};
      pixels.insert(pixels.end(), all, all + bytesPerPixel);
    }
  }
  return pixels;
}

// What the kit draws, painted onto a black frame as the view paints it: one unit a pixel,
// origin top left, y down.
class TextureDraw : public ::testing::Test {
protected:
  void SetUp() override {
    ofSetColor(255, 255, 255);
    clearFrame();
  }

  void TearDown() override {
    ofSetColor(255, 255, 255);
    ofDrawList().reset();
  }

  // Forgets what was drawn: the next frame starts black.
  void clearFrame() { ofDrawList().reset(); }

  // Paints what was drawn since the last clearFrame() and reads it back.
  void readFrame() {
    frame = QImage(kFrameW, kFrameH, QImage::Format_RGB32);
    frame.fill(Qt::black);
    QPainter painter(&frame);
    paintDrawList(painter, ofDrawList(), frame.rect());
  }

  Rgb at(int x, int y) const {
    const QRgb p = frame.pixel(x, y);
    return Rgb{qRed(p), qGreen(p), qBlue(p)};
  }

  // Every pixel of the frame matches the rule inside [x0, x1) x [y0, y1) and is black outside.
  void expectFrame(int x0, int y0, int x1, int y1, const PixelRule& inside, int tolerance) {
    int wrong = 0;
    for (int y = 0; y < kFrameH; ++y) {
      for (int x = 0; x < kFrameW; ++x) {
        const bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
        const Rgb want = in ? inside(x - x0, y - y0) : Rgb{0, 0, 0};
        const Rgb got = at(x, y);
        if (std::abs(got.r - want.r) > tolerance || std::abs(got.g - want.g) > tolerance ||
            std::abs(got.b - want.b) > tolerance) {
          if (++wrong <= 5) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << got.r << "," << got.g << ","
                          << got.b << " but should be " << want.r << "," << want.g << "," << want.b;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  QImage frame;
};

Rgb greyPattern(int x, int y) {
  const int l = x * 19 + y;
  return Rgb{l, l, l};
}
Rgb quadrants(int x, int y, int w, int h) {
  const bool right = x >= w / 2, bottom = y >= h / 2;
  if (!bottom) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
  return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
}

TEST_F(TextureDraw, EveryTexelLandsOnItsPixelTintedByTheCurrentColour) {
  struct Case {
    int type;
    int bytesPerPixel;
    PixelRule rule;
  };
  struct Tint {
    int hex;
    int tolerance;
  };
  // 13 pixels a row is no multiple of 4 bytes for grey or colour, so row alignment matters.
  const int w = 13, h = 7;
  for (const Case& c : {Case{OF_IMAGE_GRAYSCALE, 1, greyPattern}, Case{OF_IMAGE_COLOR, 3, pattern},
                        Case{OF_IMAGE_COLOR_ALPHA, 4, pattern}}) {
    for (const Tint& tint : {Tint{0xFFFFFF, 0}, Tint{0x808080, 1}}) {
      SCOPED_TRACE(::testing::Message() << "type " << c.type << " tint " << std::hex << tint.hex);
      ofImage image;
      image.setFromPixels(makePixels(w, h, c.bytesPerPixel, c.rule).data(), w, h, c.type);
      clearFrame();
      ofSetColor(tint.hex);
      image.draw(20, 20);
      readFrame();
      const double scale = (tint.hex & 0xFF) / 255.0;
      expectFrame(
          20, 20, 20 + w, 20 + h,
          [&](int x, int y) {
            const Rgb v = c.rule(x, y);
            return Rgb{static_cast<int>(std::lround(v.r * scale)),
                       static_cast<int>(std::lround(v.g * scale)),
                       static_cast<int>(std::lround(v.b * scale))};
          },
          tint.tolerance);
    }
  }
}

TEST_F(TextureDraw, ScaledDrawFillsExactlyTheTargetTheRightWayUp) {
  const int w = 640, h = 480;
  const PixelRule rule = [&](int x, int y) { return quadrants(x, y, w, h); };
  {
    ofImage image;
    image.setFromPixels(makePixels(w, h, 3, rule).data(), w, h, OF_IMAGE_COLOR);
    clearFrame();
    image.draw(20, 20, 160, 120);
    readFrame();
    // Filtering blends the quadrants near their borders; away from them colours are exact.
    expectFrame(
        20, 20, 180, 140,
        [&](int x, int y) {
          const bool nearBorder = std::abs(x - 80) <= 2 || std::abs(y - 60) <= 2;
          return nearBorder ? at(20 + x, 20 + y) : quadrants(x, y, 160, 120);
        },
        0);
  }
}

// Rows written into the image's own pixels reach the screen only as far as they were named;
// the picture must equal that of an image made from those pixels.
TEST_F(TextureDraw, OnlyTheRowsNamedToUpdateRowsReachTheTexture) {
  const int w = 13, h = 7;
  const PixelRule changed = [](int x, int y) { return Rgb{255 - x * 19, 200, y * 35}; };
  const PixelRule mixed = [&](int x, int y) {
    return (y == 2 || y >= 5) ? changed(x, y) : pattern(x, y);
  };
  {
    ofImage reference;
    reference.setFromPixels(makePixels(w, h, 3, mixed).data(), w, h, OF_IMAGE_COLOR);
    clearFrame();
    reference.draw(20, 20);
    readFrame();
    const QImage wanted = frame;

    ofImage image;
    image.setFromPixels(makePixels(w, h, 3, pattern).data(), w, h, OF_IMAGE_COLOR);
    const std::vector<unsigned char> next = makePixels(w, h, 3, changed);
    std::copy(next.begin(), next.end(), image.getPixels());
    image.updateRows(2, 1);
    image.updateRows(5, 2);
    clearFrame();
    image.draw(20, 20);
    readFrame();
    EXPECT_TRUE(frame == wanted);
    expectFrame(20, 20, 20 + w, 20 + h, mixed, 0);
  }
}

TEST_F(TextureDraw, NewPixelsReachTheScreenWhetherOrNotTheSizeChanges) {
  ofImage image;
  const PixelRule flipped = [](int x, int y) { return pattern(12 - x, 6 - y); };
  image.setFromPixels(makePixels(13, 7, 3, pattern).data(), 13, 7, OF_IMAGE_COLOR);
  image.draw(20, 20);

  image.setFromPixels(makePixels(13, 7, 3, flipped).data(), 13, 7, OF_IMAGE_COLOR);
  clearFrame();
  image.draw(20, 20);
  readFrame();
  expectFrame(20, 20, 33, 27, flipped, 0);

  image.setFromPixels(makePixels(9, 5, 1, greyPattern).data(), 9, 5, OF_IMAGE_GRAYSCALE);
  clearFrame();
  image.draw(20, 20);
  readFrame();
  expectFrame(20, 20, 29, 25, greyPattern, 0);
}

// A list painted after the image went (a window exposed between a render and the next)
// paints nothing of it, and reads no freed pixels.
TEST_F(TextureDraw, AnImageGoneBeforeItsListIsPaintedLeavesNothing) {
  auto image = std::make_unique<ofImage>();
  image->setFromPixels(makePixels(13, 7, 3, pattern).data(), 13, 7, OF_IMAGE_COLOR);
  image->draw(20, 20);
  ofSetColor(0xFF0000);
  ofRect(50, 50, 4, 2);
  image.reset();
  readFrame();
  expectFrame(
      50, 50, 54, 52,
      [](int, int) {
        return Rgb{255, 0, 0};
      },
      0);
}

// An image drawn larger shows each of its pixels as a whole block of screen pixels.
TEST_F(TextureDraw, AnEnlargedPictureShowsEachPixelAsAWholeBlock) {
  const int w = 13, h = 7;
  ofImage image;
  image.setFromPixels(makePixels(w, h, 3, pattern).data(), w, h, OF_IMAGE_COLOR);
  image.draw(20, 20, 3 * w, 3 * h);
  readFrame();
  expectFrame(
      20, 20, 20 + 3 * w, 20 + 3 * h, [](int x, int y) { return pattern(x / 3, y / 3); }, 0);
}

}  // namespace
