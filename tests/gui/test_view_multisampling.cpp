// Multisampling of the OpenGL view: which renderers go without it, and that it does not
// change the picture (every edge lies on a pixel boundary).
#include <gtest/gtest.h>

#include <QImage>
#include <QSurfaceFormat>
#include <vector>

#include "GLRendererProbe.h"
#include "InProcessProgram.h"
#include "OpenGLSurfaceWindow.h"
#include "PngFiles.h"

namespace {

// Red counts rows and green counts columns, each modulo 256, so a picture shifted by even one
// pixel no longer matches. Pixel (100, 50) gets red 50, green 100 and blue 850 & 255 = 82.
void cameraPixel(int x, int y, unsigned char* rgb) {
  rgb[0] = static_cast<unsigned char>(y & 0xFF);
  rgb[1] = static_cast<unsigned char>(x & 0xFF);
  rgb[2] = static_cast<unsigned char>((x * 7 + y * 3) & 0xFF);
}

QSurfaceFormat formatWithSamples(int samples) {
  QSurfaceFormat format = BasicOpenGLView::basicPixelFormat();
  format.setSamples(samples);
  format.setDepthBufferSize(samples > 0 ? 0 : 16);
  return format;
}

// The window's picture with a known strip, the preview on and the marker mid-way.
QImage pictureWith(const std::string& folder, const std::optional<QSurfaceFormat>& format,
                   int* samplesGot) {
  InProcessProgram program(stillPictureSource(folder + "/camera.png"), folder,
                           InProcessProgram::defaultInterface(), format);
  // Each early return leaves *samplesGot as the caller set it, so callers have to check the
  // picture for null as well.
  if (program.view == nullptr || !program.exposed) return QImage();
  testApp* app = program.app;
  if (!waitForNewFrames(*app, 2)) return QImage();
  *samplesGot = program.view->surface()->contextFormat().samples();
  // The strip holds the camera pattern moved up by 7 rows: its row 0 has the colours of pattern
  // row 7.
  std::vector<unsigned char> strip(640 * 700 * 3);
  for (int y = 0; y < 700; ++y)
    for (int x = 0; x < 640; ++x) cameraPixel(x, y + 7, &strip[(y * 640 + x) * 3]);
  program.view->surface()->makeCurrent();
  app->stripImage.setFromPixels(strip.data(), 640, 700, OF_IMAGE_COLOR, true);
  app->toggleVideoVisible(1);
  // The grab draws without a tick in between, so the marker is still at 123 and no camera row has
  // overwritten the strip when the picture is taken.
  app->scanLineY = 123.0f;
  return grabView(*program.view, QImage::Format_RGB888);
}

}  // namespace

TEST(ViewMultisampling, SoftwareRenderersAreToldApartByName) {
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
               {"softpipe", true},
               {"Software Rasterizer (swrast)", true},
               {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
               {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(isSoftwareRendererName(c.renderer), c.software) << c.renderer;
}

TEST(ViewMultisampling, TheViewGoesWithoutMultisamplingOnlyOnASoftwareRenderer) {
  TempDir dir;
  ASSERT_TRUE(writePng(dir.path() + "/camera.png", 640, 480, cameraPixel));
  const std::string renderer = defaultGLRendererName();
  // An empty name counts as a hardware renderer, and the test would then demand samples for a
  // reason that has nothing to do with the view.
  ASSERT_FALSE(renderer.empty());
  int samples = -1;
  // Without a format of its own the program chooses, and that choice is what is tested here.
  ASSERT_FALSE(pictureWith(dir.path(), std::nullopt, &samples).isNull());
  if (isSoftwareRendererName(renderer)) {
    EXPECT_LE(samples, 1) << renderer;
  } else {
    EXPECT_GE(samples, 2) << renderer;
  }
}

TEST(ViewMultisampling, ThePictureIsTheSamePixelForPixelWithAndWithoutIt) {
  TempDir dir;
  ASSERT_TRUE(writePng(dir.path() + "/camera.png", 640, 480, cameraPixel));
  int samplesOn = 0, samplesOff = 0;
  const QImage on = pictureWith(dir.path(), formatWithSamples(8), &samplesOn);
  const QImage off = pictureWith(dir.path(), formatWithSamples(0), &samplesOff);
  // The 8 samples are a request that the driver may lower; from 2 on the comparison still means
  // something.
  ASSERT_GE(samplesOn, 2) << "the display offers no multisampled surface";
  ASSERT_LE(samplesOff, 1);
  // A null second picture is caught by the size check, since its size cannot equal that of a
  // picture that is not null.
  ASSERT_FALSE(on.isNull());
  ASSERT_EQ(on.size(), off.size());
  int differing = 0, firstX = -1, firstY = -1;
  // The increment runs only for pixels that differ, so it counts them all, while the comparison
  // with 0 holds just once and keeps the first position.
  for (int y = 0; y < on.height(); ++y)
    for (int x = 0; x < on.width(); ++x)
      if (on.pixel(x, y) != off.pixel(x, y) && differing++ == 0) {
        firstX = x;
        firstY = y;
      }
  EXPECT_EQ(differing, 0) << "first at " << firstX << "," << firstY;
  // Not a blank picture compared with itself: the marker and the strip are there.
  EXPECT_EQ(off.pixel(100, 50), qRgb(255, 0, 0));
}
