// The window picture read back pixel by pixel: strip in buffer order, preview, red marker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <cstdlib>
#include <functional>

#include "InProcessProgram.h"
#include "PngFiles.h"
#include "ofConstants.h"

namespace {

// Camera pixel (x, y): red and green name the row, blue the column.
void cameraPixel(int x, int y, unsigned char* rgb) {
  rgb[0] = static_cast<unsigned char>(y & 0xFF);
  rgb[1] = static_cast<unsigned char>((y >> 8) * 100 + 50);
  rgb[2] = static_cast<unsigned char>(x & 0xFF);
}

class StripComposition : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string png = dir.path() + "/rows.png";
    ASSERT_TRUE(writePng(png, 640, 480, cameraPixel));
    program = std::make_unique<InProcessProgram>(stillPictureSource(png), dir.path());
    ASSERT_NE(program->view, nullptr) << program->printed;
    app = program->app;
    ASSERT_TRUE(waitForNewFrames(*app, 5));
  }
  // The view's picture as the next render draws it, without a tick in between.
  QImage frame() { return grabView(*program->view, QImage::Format_RGB888); }
  static bool same(const QImage& img, int x, int y, const unsigned char* rgb) {
    const uchar* p = img.constScanLine(y) + x * 3;
    return p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2];
  }
  bool stripShownWhole(const QImage& img, int fromX = 20, int fromY = 20) {
    const unsigned char* strip = app->stripImage.getPixels();
    for (int y = 0; y < 700; ++y)
      for (int x = 0; x < 640; ++x)
        if (20 + x >= fromX || 20 + y >= fromY)
          if (!same(img, 20 + x, 20 + y, strip + (y * 640 + x) * 3)) return false;
    return true;
  }
  // A mouse event as the window system hands it to the view, at view point p.
  void send(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(p), QPointF(program->view->mapToGlobal(p)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(program->view, &event);
  }
  static bool rowIsRed(const QImage& img, int y) {
    const unsigned char red[3] = {255, 0, 0};
    for (int x = 20; x < 180; ++x)
      if (!same(img, x, y, red)) return false;
    const unsigned char* before = img.constScanLine(y) + 19 * 3;
    const unsigned char* after = img.constScanLine(y) + 180 * 3;
    return !(before[0] == 255 && before[1] == 0) &&
           !(after[0] == 255 && after[1] == 0 && after[2] == 0);
  }

  TempDir dir;
  std::unique_ptr<InProcessProgram> program;
  testApp* app = nullptr;
};

}  // namespace

TEST_F(StripComposition, TheStripFillsRows20To719AndColumns20To659InBufferOrderOnBlack) {
  const QImage img = frame();
  ASSERT_EQ(img.width(), 680);
  ASSERT_EQ(img.height(), 820);
  EXPECT_TRUE(stripShownWhole(img));
  const unsigned char black[3] = {0, 0, 0};
  for (const auto& p : {std::pair<int, int>{19, 20}, {20, 19}, {660, 300}, {300, 720}, {679, 819}})
    EXPECT_TRUE(same(img, p.first, p.second, black)) << p.first << "," << p.second;
  // Row 1 holds camera row 240 at window row 21.
  unsigned char expected[3];
  cameraPixel(100, 240, expected);
  EXPECT_TRUE(same(img, 120, 21, expected));
}

TEST_F(StripComposition, ThePreviewAndItsMarkerCoverTheStripCornerUntilSwitchedOff) {
  app->toggleVideoVisible(1);
  app->scanLineY = 240.0f;
  QImage img = frame();
  EXPECT_TRUE(rowIsRed(img, 80));
  EXPECT_FALSE(rowIsRed(img, 79));
  EXPECT_FALSE(rowIsRed(img, 81));
  // The preview is the camera frame scaled by a quarter: window (20 + px, 20 + py) shows
  // camera (4 px + 2, 4 py + 2) give or take the filtering between neighbours.
  for (const auto& p : {std::pair<int, int>{0, 0}, {10, 30}, {159, 119}, {80, 100}}) {
    unsigned char camera[3];
    cameraPixel(4 * p.first + 2, 4 * p.second + 2, camera);
    const uchar* shown = img.constScanLine(20 + p.second) + (20 + p.first) * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[c], camera[c], 3) << p.first << "," << p.second;
  }
  EXPECT_TRUE(stripShownWhole(img, 180, 140)) << "the rest of the strip stays visible";

  app->toggleVideoVisible(0);
  img = frame();
  EXPECT_TRUE(stripShownWhole(img)) << "the corner shows again at the very next frame";
  EXPECT_FALSE(rowIsRed(img, 80));
}

TEST_F(StripComposition, TheTravellingMarkerRunsFromTheTopToTheBottomRowOfThePreview) {
  app->toggleVideoVisible(1);
  const struct {
    int rowIndex;
    int markerRow;
  } cases[] = {{0, 20}, {350, 80}, {699, 139}, {1, 20}, {6, 21}};
  for (const auto& c : cases) {
    app->scanLineY = (static_cast<float>(c.rowIndex) / 700.0f) * 480.0f;
    const QImage img = frame();
    EXPECT_TRUE(rowIsRed(img, c.markerRow)) << "row index " << c.rowIndex;
  }
}

// Clicked with the real window's events: the view flips y for the adaptor, which flips it
// back, so the engine sees the row under the pointer counted from the view's top.
TEST_F(StripComposition, AClickOnThePreviewPutsTheMarkerUnderThePointerAndSamplesThatRow) {
  app->toggleVideoVisible(1);
  struct Case {
    int viewY;  // the pointer's row in the view
    int cameraRow;
  } cases[] = {{83, 252}, {20, 0}, {139, 476}, {80, 240}};
  for (const Case& c : cases) {
    QTest::mouseClick(program->view, Qt::LeftButton, Qt::NoModifier, QPoint(100, c.viewY));
    EXPECT_EQ(app->scanRow, c.cameraRow) << "click at view row " << c.viewY;
    const QImage img = frame();
    EXPECT_TRUE(rowIsRed(img, c.viewY)) << "the marker sits under the pointer at " << c.viewY;
    EXPECT_FALSE(rowIsRed(img, c.viewY + 1)) << c.viewY;
    ASSERT_TRUE(waitForNewFrames(*app, 1));
    unsigned char expected[3];
    cameraPixel(380, c.cameraRow, expected);  // right of the preview
    EXPECT_TRUE(same(frame(), 400, 20 + app->rowIndex, expected))
        << "the strip's newest row holds camera row " << c.cameraRow;
  }
}

// Arrows reach the engine when no widget wants them; the view's key mapping hands them on.
TEST_F(StripComposition, ArrowKeysOnTheViewMoveTheScanRow) {
  app->toggleVideoVisible(1);
  program->view->setFocus();
  const int before = app->scanRow;
  QTest::keyClick(program->view, Qt::Key_Down);
  QTest::keyClick(program->view, Qt::Key_PageDown);
  EXPECT_EQ(app->scanRow, before + 41);
  QTest::keyClick(program->view, Qt::Key_Up);
  EXPECT_EQ(app->scanRow, before + 40);
  EXPECT_TRUE(rowIsRed(frame(), 20 + (before + 40) / 4));
}

// A release can be lost: another client grabs the pointer, or the window is hidden, while
// the button is down. The drag ends once the button is seen up, and keeps the row it chose:
// a later press elsewhere and a drag onto the preview move nothing.
TEST_F(StripComposition, ADragWhoseReleaseNeverCameEndsWhenTheButtonIsSeenUp) {
  app->toggleVideoVisible(1);
  const std::string preferences =
      std::string(std::getenv("XDG_CONFIG_HOME")) + "/marbel-rowdrift/marbel-rowdrift.ini";
  struct Case {
    const char* what;
    int dragToY, row;  // the drag's last view row and the camera row it chose
    std::function<void()> loseRelease;
  } cases[] = {
      {"the pointer comes back with the button up", 40, 80,
       [this] { send(QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::NoButton); }},
      {"the window is hidden and shown again", 60, 160,
       [this] {
         program->root->hide();
         program->root->show();
         ASSERT_TRUE(QTest::qWaitForWindowExposed(program->root.get()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    send(QEvent::MouseButtonPress, QPoint(100, 83), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(100, c.dragToY), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(app->scanRow, c.row);
    c.loseRelease();
    EXPECT_NE(readFile(preferences).find("scanRow=" + std::to_string(c.row) + "\n"),
              std::string::npos)
        << "the row the drag chose is kept as a release keeps it";

    send(QEvent::MouseButtonPress, QPoint(400, 400), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(100, 120), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(app->scanRow, c.row) << "a drag begun on the strip moved the scan row";
    send(QEvent::MouseButtonRelease, QPoint(100, 120), Qt::LeftButton, Qt::NoButton);
  }
}
