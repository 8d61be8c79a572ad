#include <gtest/gtest.h>

// GL comes through Qt here; the test needs only GL 1.1 calls, so no GLEW.
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <functional>
#include <memory>
#include <vector>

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
      const unsigned char all[4] = {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                    static_cast<unsigned char>(c.b), 255};
      pixels.insert(pixels.end(), all, all + bytesPerPixel);
    }
  }
  return pixels;
}

// A GL context drawing into an offscreen frame, set up as a 2-D screen: one unit a pixel,
// origin top left, y down.
class TextureDraw : public ::testing::Test {
protected:
  void SetUp() override {
    surface.create();
    ASSERT_TRUE(context.create());
    makeCurrent();
    frame = std::make_unique<QOpenGLFramebufferObject>(kFrameW, kFrameH);
    ASSERT_TRUE(frame->bind());
    glViewport(0, 0, kFrameW, kFrameH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kFrameW, kFrameH, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    ofSetColor(255, 255, 255);
    clearFrame();
  }

  void TearDown() override {
    makeCurrent();
    frame.reset();
    context.doneCurrent();
  }

  void makeCurrent() {
    ASSERT_TRUE(context.makeCurrent(&surface));
    if (frame) frame->bind();
  }

  void clearFrame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // Reads the frame back; GL hands rows over bottom first, so they are turned to top first here.
  void readFrame() {
    std::vector<unsigned char> bottomFirst(kFrameW * kFrameH * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kFrameW, kFrameH, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
    pixels.assign(bottomFirst.size(), 0);
    for (int row = 0; row < kFrameH; ++row) {
      std::copy_n(&bottomFirst[row * kFrameW * 4], kFrameW * 4,
                  &pixels[(kFrameH - 1 - row) * kFrameW * 4]);
    }
  }

  Rgb at(int x, int y) const {
    const unsigned char* p = &pixels[(y * kFrameW + x) * 4];
    return Rgb{p[0], p[1], p[2]};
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
                          << got.b << " but should be " << want.r << "," << want.g << ","
                          << want.b;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  // The w x h image of the pattern drawn at (20, 20) shows nothing until an update() in this
  // context uploads it: draw only draws.
  void expectShownOnlyAfterAnUpdate(ofImage& image, int w, int h) {
    image.draw(20, 20);
    readFrame();
    expectFrame(0, 0, 0, 0, pattern, 0);
    image.update();
    image.draw(20, 20);
    readFrame();
    expectFrame(20, 20, 20 + w, 20 + h, pattern, 0);
  }

  QOffscreenSurface surface;
  QOpenGLContext context;
  std::unique_ptr<QOpenGLFramebufferObject> frame;
  std::vector<unsigned char> pixels;
};

// The texture names that exist in the current context (the frame's own among them).
std::vector<GLuint> textureNames() {
  std::vector<GLuint> names;
  for (GLuint name = 1; name < 256; ++name)
    if (glIsTexture(name)) names.push_back(name);
  return names;
}

std::vector<GLuint> namesAddedTo(const std::vector<GLuint>& before) {
  std::vector<GLuint> added;
  for (GLuint name : textureNames())
    if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
  return added;
}

// Mesa hides an extension named in this variable, with a minus before it.
const char* const kExtensionOverride = "MESA_EXTENSION_OVERRIDE";
const char* const kRectangleOffered =
    "the driver offers rectangle textures; this runs in the child run that hides them";

const char* const kBothKinds =
    "TextureDraw.ScaledDraw*:TextureDraw.PowerOfTwo*:TextureDraw.OnlyTheRowsNamed*";

bool rectangleTexturesOffered() {
  return QOpenGLContext::currentContext()->hasExtension("GL_ARB_texture_rectangle");
}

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
      expectFrame(20, 20, 20 + w, 20 + h,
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
    expectFrame(20, 20, 180, 140,
                [&](int x, int y) {
                  const bool nearBorder = std::abs(x - 80) <= 2 || std::abs(y - 60) <= 2;
                  return nearBorder ? at(20 + x, 20 + y) : quadrants(x, y, 160, 120);
                },
                0);
  }
}

TEST_F(TextureDraw, PowerOfTwoTextureIsSampledOneTexelInsideEachEdge) {
  // 12 x 4 sits in a 16 x 4 texture; s runs from 1/16 to 11/16 and t from 1/4 to 3/4.
  const int w = 12, h = 4;
  if (rectangleTexturesOffered()) GTEST_SKIP() << kRectangleOffered;
  ofImage image;
  image.setFromPixels(makePixels(w, h, 3, [](int x, int y) { return Rgb{20 * x, 60 * y, 0}; }).data(),
                      w, h, OF_IMAGE_COLOR);
  image.draw(20, 20);
  readFrame();
  // Linear filtering of an even ramp gives the ramp's value at the sampled texel position.
  expectFrame(20, 20, 20 + w, 20 + h,
              [&](int x, int y) {
                const double u = 1.0 + (x + 0.5) * (w - 2) / w;
                const double v = 1.0 + (y + 0.5) * (h - 2) / h;
                return Rgb{static_cast<int>(std::lround(20 * (u - 0.5))),
                           static_cast<int>(std::lround(60 * (v - 0.5))), 0};
              },
              2);
}

// Draw only draws: pixels set without a context wait for an update() with one.
TEST_F(TextureDraw, PixelsSetWithoutAContextAreUploadedByTheNextUpdateNotByDraw) {
  const int w = 13, h = 7;
  ofImage image;
  context.doneCurrent();
  EXPECT_FALSE(ofGLContextIsCurrent());
  image.setFromPixels(makePixels(w, h, 3, pattern).data(), w, h, OF_IMAGE_COLOR);
  image.update();
  makeCurrent();
  EXPECT_TRUE(ofGLContextIsCurrent());
  expectShownOnlyAfterAnUpdate(image, w, h);
}

// Rows written into the image's own pixels reach the screen only as far as they were named,
// in both texture kinds; the picture must equal that of an image made from those pixels.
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
    const std::vector<unsigned char> wanted = pixels;

    ofImage image;
    image.setFromPixels(makePixels(w, h, 3, pattern).data(), w, h, OF_IMAGE_COLOR);
    const std::vector<unsigned char> next = makePixels(w, h, 3, changed);
    std::copy(next.begin(), next.end(), image.getPixels());
    image.updateRows(2, 1);
    image.updateRows(5, 2);
    clearFrame();
    image.draw(20, 20);
    readFrame();
    EXPECT_TRUE(pixels == wanted);
    if (rectangleTexturesOffered()) expectFrame(20, 20, 20 + w, 20 + h, mixed, 0);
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

// Its texture name is forgotten, not deleted: deleting it would need its context.
TEST_F(TextureDraw, AnImageOutlivingItsContextGoesQuietlyAndDeletesNothing) {
  const std::vector<GLuint> before = textureNames();
  auto image = std::make_unique<ofImage>();
  image->setFromPixels(makePixels(13, 7, 3, pattern).data(), 13, 7, OF_IMAGE_COLOR);
  const std::vector<GLuint> made = namesAddedTo(before);
  ASSERT_EQ(made.size(), 1u);
  context.doneCurrent();
  image.reset();
  makeCurrent();
  EXPECT_TRUE(glIsTexture(made[0]));
}

// With its own context current the image deletes its texture as it goes.
TEST_F(TextureDraw, AnImageDeletesItsTextureInItsOwnContext) {
  const std::vector<GLuint> before = textureNames();
  auto image = std::make_unique<ofImage>();
  image->setFromPixels(makePixels(13, 7, 3, pattern).data(), 13, 7, OF_IMAGE_COLOR);
  const std::vector<GLuint> made = namesAddedTo(before);
  ASSERT_EQ(made.size(), 1u);
  image.reset();
  EXPECT_FALSE(glIsTexture(made[0]));
}

// Before a context goes, its textures are released; the next upload makes them again.
TEST_F(TextureDraw, ReleasedTexturesAreMadeAgainByTheNextUpdate) {
  const int w = 13, h = 7;
  ofImage image;
  image.setFromPixels(makePixels(w, h, 3, pattern).data(), w, h, OF_IMAGE_COLOR);
  ofReleaseTextures();
  ofReleaseTextures();  // safe twice
  clearFrame();
  expectShownOnlyAfterAnUpdate(image, w, h);
}

// The tests that hold for both kinds of texture once more on the real driver with rectangle
// textures hidden; the others place texels exactly on pixels, which only rectangle
// textures do.
TEST(TextureDrawWithoutRectangleTextures, PowerOfTwoTexturesDrawTheSamePictures) {
  if (std::getenv(kExtensionOverride) != nullptr) GTEST_SKIP() << "this is the child run";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = std::string(kExtensionOverride) +
                              "=-GL_ARB_texture_rectangle '" + self +
                              "' --gtest_filter='" + kBothKinds + "' 2>&1";
  FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buffer[4096];
  while (fgets(buffer, sizeof(buffer), child) != nullptr) output += buffer;
  const int status = pclose(child);
  if (output.find(kRectangleOffered) != std::string::npos)
    GTEST_SKIP() << "the driver does not hide extensions on request";
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
}

}  // namespace
