// The view's native surface destroyed and made again (as on a move to another screen, or a
// platform that re-creates surfaces for full screen): the new context gets its own textures.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <cstdlib>
#include <vector>

#include "FrameGrab.h"
#include "InProcessProgram.h"
#include "OpenGLSurfaceWindow.h"
#include "PngFiles.h"

namespace {

// Block middles in strip rows that the camera does not reach during the test (it writes one
// row a frame from the top), shown at view (20, 20) onwards; the number that differ.
int wrongBlocks(const QImage& frame) {
  int wrong = 0;
  for (int y = 336; y < 700; y += 32) {
    for (int x = 16; x < 640; x += 32) {
      unsigned char rgb[3];
      flatBlockPixel(x, y + 100, rgb);
      const QRgb got = frame.pixel(20 + x, 20 + y);
      if (qRed(got) != rgb[0] || qGreen(got) != rgb[1] || qBlue(got) != rgb[2]) ++wrong;
    }
  }
  return wrong;
}

}  // namespace

TEST(ViewNewContext, TheStripShowsAgainAfterTheNativeSurfaceIsMadeAnew) {
  TempDir dir;
  ASSERT_TRUE(writePng(dir.path() + "/camera.png", 640, 480, flatBlockPixel));
  InProcessProgram program(stillPictureSource(dir.path() + "/camera.png"), dir.path());
  ASSERT_NE(program.view, nullptr) << program.printed;
  ASSERT_TRUE(program.exposed);
  ASSERT_TRUE(waitForNewFrames(*program.app, 2));
  // A known strip: the camera's blocks shifted down by 100 rows.
  std::vector<unsigned char> strip(640 * 700 * 3);
  for (int y = 0; y < 700; ++y)
    for (int x = 0; x < 640; ++x) flatBlockPixel(x, y + 100, &strip[(y * 640 + x) * 3]);
  OpenGLSurfaceWindow* surface = program.view->surface();
  surface->makeCurrent();
  program.app->stripImage.setFromPixels(strip.data(), 640, 700, OF_IMAGE_COLOR, true);
  ASSERT_EQ(wrongBlocks(grabView(*program.view, QImage::Format_RGB32)), 0);

  surface->destroy();
  surface->setVisible(true);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(surface));
  // A few ticks: each updates the engine's images in the new context, then draws.
  ASSERT_TRUE(waitForNewFrames(*program.app, 2));
  EXPECT_EQ(wrongBlocks(grabView(*program.view, QImage::Format_RGB32)), 0);
}
