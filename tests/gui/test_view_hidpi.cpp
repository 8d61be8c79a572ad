// The window picture at a scale factor of 2: the engine still draws in logical pixels, the
// viewport and the read-back cover every device pixel, mouse positions stay logical.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DamageSteps.h"
#include "FrameGrab.h"
#include "GuiTestMain.h"
#include "InProcessProgram.h"
#include "PngFiles.h"
#include "XvfbScreen.h"

namespace {

QRgb blockColour(int x, int y) {
  unsigned char rgb[3];
  flatBlockPixel(x, y, rgb);
  return qRgb(rgb[0], rgb[1], rgb[2]);
}

bool near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class HiDpiPicture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(writePng(dir.path() + "/camera.png", 640, 480, flatBlockPixel));
    program = std::make_unique<InProcessProgram>(stillPictureSource(dir.path() + "/camera.png"),
                                                 dir.path());
    ASSERT_NE(program->view, nullptr) << program->printed;
    ASSERT_TRUE(program->exposed);
    app = program->app;
    ASSERT_TRUE(waitForNewFrames(*app, 2));
    // A known strip: the camera's blocks shifted down by 100 rows.
    std::vector<unsigned char> strip(640 * 700 * 3);
    for (int y = 0; y < 700; ++y)
      for (int x = 0; x < 640; ++x) flatBlockPixel(x, y + 100, &strip[(y * 640 + x) * 3]);
    app->stripImage.setFromPixels(strip.data(), 640, 700, OF_IMAGE_COLOR, true);
  }
  QImage frame() { return grabView(*program->view, QImage::Format_RGB32); }

  TempDir dir;
  std::unique_ptr<InProcessProgram> program;
  testApp* app = nullptr;
};

}  // namespace

TEST_F(HiDpiPicture, TheStripFillsTheSameLogicalPlaceWithTwiceTheDevicePixels) {
  ASSERT_EQ(program->view->devicePixelRatioF(), 2.0);
  const QImage img = frame();
  ASSERT_EQ(img.width(), 1360);
  ASSERT_EQ(img.height(), 1640);
  EXPECT_EQ(program->adaptor.viewWidth, 680);
  EXPECT_EQ(program->adaptor.viewHeight, 820);
  // Logical (20 + x, 20 + y) covers device (40 + 2x .. 41 + 2x, 40 + 2y .. 41 + 2y).
  for (int by = 0; by < 700 / 32; ++by)
    for (int bx = 0; bx < 640 / 32; ++bx) {
      const int x = bx * 32 + 16, y = by * 32 + 16 - 100 % 32;
      ASSERT_EQ(img.pixel(40 + 2 * x, 40 + 2 * y), blockColour(x, y + 100)) << x << "," << y;
    }
  // The strip's corners sit exactly on the device edges, black around them.
  EXPECT_EQ(img.pixel(40, 40), blockColour(0, 100));
  EXPECT_EQ(img.pixel(1319, 1439), blockColour(639, 799));
  for (const auto& p :
       {std::pair<int, int>{39, 40}, {40, 39}, {1320, 1439}, {1319, 1440}, {1359, 1639}})
    EXPECT_EQ(img.pixel(p.first, p.second), qRgb(0, 0, 0)) << p.first << "," << p.second;
}

TEST_F(HiDpiPicture, ThePreviewAndItsMarkerScaleToo) {
  app->toggleVideoVisible(1);
  app->scanLineY = 240.0f;
  const QImage img = frame();
  // Marker at logical row 80: device rows 160 and 161, device columns 40 to 359.
  for (int x : {40, 200, 359}) {
    EXPECT_EQ(img.pixel(x, 160), qRgb(255, 0, 0)) << x;
    EXPECT_EQ(img.pixel(x, 161), qRgb(255, 0, 0)) << x;
    EXPECT_NE(img.pixel(x, 159), qRgb(255, 0, 0)) << x;
    EXPECT_NE(img.pixel(x, 162), qRgb(255, 0, 0)) << x;
  }
  EXPECT_NE(img.pixel(39, 160), qRgb(255, 0, 0));
  EXPECT_NE(img.pixel(360, 160), qRgb(255, 0, 0));
  // The preview is the camera at a quarter: logical (20 + px, 20 + py) shows camera
  // (4 px, 4 py); block middles away from the marker.
  for (const auto& p : {std::pair<int, int>{4, 4}, {60, 20}, {156, 100}, {100, 116}}) {
    const QRgb shown = img.pixel(40 + 2 * p.first, 40 + 2 * p.second);
    EXPECT_TRUE(near(shown, blockColour(4 * p.first, 4 * p.second), 2))
        << p.first << "," << p.second << ": " << std::hex << shown;
  }
  EXPECT_EQ(img.pixel(40 + 2 * 300, 40 + 2 * 300), blockColour(300, 400)) << "strip beside it";
}

TEST_F(HiDpiPicture, MousePositionsStayInLogicalPixels) {
  // Sent to the window, not by the pointer.
  QWidget* window = program->view->window();
  QTest::mouseMove(window->windowHandle(), program->view->mapTo(window, QPoint(30, 800)));
  runEventsUntil([&] { return app->mouseX == 30; }, 2000);
  EXPECT_EQ(app->mouseX, 30);
  EXPECT_EQ(app->mouseY, 800);
}

// At this scale the changes are painted in device pixels too: the screen (the part of the
// view on it) equals the same state drawn whole after each change.
TEST(HiDpiDamage, TheScreenEqualsTheWholePictureAfterEachChange) {
  TempDir dir;
  InProcessProgram program(noiseSource(60), dir.path());
  ASSERT_NE(program.view, nullptr) << program.printed;
  ASSERT_TRUE(program.exposed);
  ASSERT_TRUE(waitForNewFrames(*program.app, 2));
  for (const DamageStep& step : damageSteps()) {
    step.act(*program.app);
    ASSERT_TRUE(waitForNewFrames(*program.app, 4)) << step.name;
    QRect part;
    const QImage screen = grabViewOnScreen(*program.view, &part);
    ASSERT_GE(part.height(), 200) << "the preview and the strip's top are on the screen";
    const QImage whole = grabView(*program.view, QImage::Format_RGB32);
    ASSERT_EQ(screen.size(), part.size() * 2);
    QPoint first;
    EXPECT_EQ(
        differingPixels(screen, whole.copy(QRect(part.topLeft() * 2, part.size() * 2)), &first), 0)
        << step.name << ": first at device " << first.x() << "," << first.y();
  }
}

// Before the application exists, as a user's environment would set it, on a screen of its own
// with room for the whole window at that scale (1360 x 1024 logical pixels): a window is
// fitted to its screen.
void beforeGuiApplication() {
  static XvfbScreen screen(2720, 2048);
  if (!screen.ready()) std::fprintf(stderr, "%s\n", screen.failure().c_str());
  setenv("QT_SCALE_FACTOR", "2", 1);
}
