// A strip larger than the screen (a 1920 x 1080 camera's) is shown shrunk to fit beside the
// panel: the status line says by how much, what reaches the screen is the same state drawn
// whole, and a click on the shrunk preview chooses the camera row under the pointer.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cmath>

#include "DamageSteps.h"
#include "CameraSettings.h"
#include "CameraSettingsDialogData.h"
#include "InProcessProgram.h"
#include "ofAppController.h"
#include "ofStatusLine.h"

namespace {

const int kCamW = 1920, kCamH = 1080;
// How far a shrunk picture's part repainted alone may differ from the whole, in levels.
const int kSpanRounding = 1;

std::string largeNoise() {
  return "videotestsrc is-live=true pattern=snow ! video/x-raw,width=1920,height=1080,"
         "framerate=30/1";
}

class ViewFit : public ::testing::Test {
protected:
  void start(bool column) {
    program = std::make_unique<InProcessProgram>(
        largeNoise(), dir.path(), InProcessProgram::defaultInterface(), [](testApp& app) {
          app.setCameraSize({kCamW, kCamH});
        });
    ASSERT_NE(program->view, nullptr) << program->printed;
    ASSERT_TRUE(program->exposed);
    app = program->app;
    // As the Slit menu does it, without storing it.
    auto* controller = program->root->findChild<ofAppController*>();
    ASSERT_NE(controller, nullptr);
    controller->chooseColumnSlit(column, false);
    ASSERT_EQ(app->slitDirection, column ? SlitDirection::Column : SlitDirection::Row);
    ASSERT_EQ(app->camWidth, kCamW);
    ASSERT_TRUE(waitForNewFrames(*app, 2));
    // The window takes its fitted shape with the tick after the shape was asked for, and the
    // next tick draws the picture at that shape.
    ASSERT_TRUE(runEventsUntil([&] { return !program->adaptor.bShapeChanged; }));
    ASSERT_TRUE(runTicks(1));
  }

  TempDir dir;
  std::unique_ptr<InProcessProgram> program;
  testApp* app = nullptr;
};

}  // namespace

TEST_F(ViewFit, ALargerStripIsShrunkToFitTheScreenAndSaysSo) {
  for (bool column : {false, true}) {
    SCOPED_TRACE(column ? "column strip" : "row strip");
    start(column);
    BasicOpenGLView& view = *program->view;
    const double scale = view.pictureScale();
    ASSERT_LT(scale, 1.0);
    const QRect screen = view.window()->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(view.window()->frameGeometry()))
        << view.window()->frameGeometry().width() << "x" << view.window()->frameGeometry().height();
    // The strip reaches across (or down) most of the room it was fitted into.
    const double shown = column ? app->stripHeight * scale : app->stripWidth * scale;
    const double room = column ? view.height() : view.width();
    EXPECT_GT(shown, 0.8 * room);
    EXPECT_EQ(ofGetStatusText(), "Strip shown at " + std::to_string(std::lround(scale * 100)) +
                                     " % to fit the screen");
    program.reset();
  }
}

TEST_F(ViewFit, TheShrunkScreenEqualsTheWholePictureAfterEachChange) {
  for (bool column : {false, true}) {
    SCOPED_TRACE(column ? "column strip" : "row strip");
    start(column);
    for (const DamageStep& step : damageSteps()) {
      step.act(*app);
      ASSERT_TRUE(waitForNewFrames(*app, 4)) << step.name;
      QPoint first;
      const QImage screen = grabViewOnScreen(*program->view);
      // Qt's raster engine steps through a scaled picture's samples in fixed point from the
      // start of each span it fills, so a part repainted alone may come out one level off
      // the same part of the whole picture. A part left unpainted shows the picture before.
      EXPECT_EQ(differingPixels(screen, grabView(*program->view, QImage::Format_RGB32), &first,
                                kSpanRounding),
                0)
          << step.name << ": first at " << first.x() << "," << first.y();
    }
    program.reset();
  }
}

TEST_F(ViewFit, AClickOnTheShrunkPreviewChoosesTheRowUnderThePointer) {
  start(false);
  app->toggleVideoVisible(1);
  BasicOpenGLView& view = *program->view;
  const double scale = view.pictureScale();
  ASSERT_LT(scale, 1.0);
  // A point well inside the shrunk preview (160 x 90 logical pixels at 20, 20).
  const QPoint at(static_cast<int>(60 * scale), static_cast<int>(80 * scale));
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at);
  // The engine gets logical pixels: the widget's divided by the scale.
  const int logicalY = static_cast<int>(static_cast<float>(at.y() / scale));
  const int expected = static_cast<int>(static_cast<float>(logicalY - 20) *
                                        (static_cast<float>(kCamH) / app->previewHeight()));
  EXPECT_EQ(app->previewHeight(), 90);
  EXPECT_EQ(app->scanRow, expected);
  EXPECT_EQ(ofGetStatusText(), "Scan row " + std::to_string(expected));
}

// A camera opened at a larger size while the window is shown (the settings dialog's Size
// box) is fitted as one started at that size: shrunk, the window on the screen; back at
// 640 x 480 it is shown 1:1 again.
TEST_F(ViewFit, ASizeChosenWhileShownRefitsTheWindow) {
  program = std::make_unique<InProcessProgram>(
      "videotestsrc is-live=true pattern=snow ! video/x-raw,framerate=30/1", dir.path());
  ASSERT_NE(program->view, nullptr) << program->printed;
  ASSERT_TRUE(program->exposed);
  app = program->app;
  BasicOpenGLView& view = *program->view;
  ASSERT_TRUE(waitForNewFrames(*app, 2));
  ASSERT_EQ(view.pictureScale(), 1.0);
  const QRect screen = view.window()->screen()->availableGeometry();
  for (const FrameSize size : {FrameSize{kCamW, kCamH}, FrameSize{640, 480}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ofVideoGrabber::setSettingsDialog([size](const CameraSettingsDialogData& data, std::string&) {
      data.chooseSize(size);
      return CameraSettings::DialogResult::Accepted;
    });
    {
      CapturedStdout quiet;
      app->cameraSetting();
    }
    ofVideoGrabber::setSettingsDialog(nullptr);
    ASSERT_TRUE(waitForNewFrames(*app, 2));
    ASSERT_EQ(app->camWidth, size.width);
    const bool large = size.width == kCamW;
    ASSERT_TRUE(runEventsUntil([&] { return (view.pictureScale() < 1.0) == large; }, 5000));
    // The window's new shape and the status line's words follow the new scale.
    const auto said = [&] {
      return large ? "Strip shown at " + std::to_string(std::lround(view.pictureScale() * 100)) +
                         " % to fit the screen"
                   : std::string("Strip shown at full size");
    };
    runEventsUntil([&] {
      return screen.contains(view.window()->frameGeometry()) && ofGetStatusText() == said();
    });
    EXPECT_TRUE(screen.contains(view.window()->frameGeometry()))
        << view.window()->frameGeometry().width() << "x" << view.window()->frameGeometry().height();
    EXPECT_EQ(ofGetStatusText(), said());
  }
}
