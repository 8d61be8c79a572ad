// The window adaptor: window requests, input flipping, frame rate and rendering into the
// draw list, painted as the view paints it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <string>
#include <vector>

#include "AppGlobals.h"
#include "DrawList.h"
#include "DrawListPainter.h"
#include "TestSupport.h"
#include "ofAppCocoaWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"

namespace {

// Drives the adaptor directly, without a view, and checks what it hands to the application and
// what it leaves for a view to apply. RecordingApp stores each mouse callback as a Call, together
// with the position the application still held when the callback ran. The rendering tests build on
// the same fixture: render fills the global draw list, which is then painted onto an image whose
// pixels are read. The background setting and the draw list outlive a single test, so that fixture
// puts them back.
struct Call {
  std::string what;
  int x, y, button, mouseXBefore, mouseYBefore;
};

class RecordingApp : public ofBaseApp {
public:
  void draw() override { ++draws; }
  void keyPressed(int key) override { keys.push_back(key); }
  void mousePressed(int x, int y, int b) override { record("pressed", x, y, b); }
  void mouseDragged(int x, int y, int b) override { record("dragged", x, y, b); }
  // A move has no button, so -1 fills the field, which no button used here can equal.
  void mouseMoved(int x, int y) override { record("moved", x, y, -1); }
  void mouseReleased(int x, int y, int b) override { record("released", x, y, b); }
  // mouseX and mouseY are read while the callback runs. The adaptor updates them afterwards, so
  // they still give the previous position.
  void record(const char* what, int x, int y, int b) {
    calls.push_back({what, x, y, b, mouseX, mouseY});
  }
  std::vector<Call> calls;
  std::vector<int> keys;
  int draws = 0;
};

class WindowAdaptor : public ::testing::Test {
protected:
  void SetUp() override {
    // Captures what start-up prints; nothing reads it.
    CapturedStdout quiet;
    adaptor = std::make_unique<ofAppCocoaWindow>();
    globals = std::make_unique<AppGlobals>(adaptor.get(), &app);
    globals->startOnAdaptor(*adaptor, &app);
  }
  void TearDown() override { globals.reset(); }
  // Another application takes over, as a fresh start on the same adaptor would do it.
  void restartWith(ofBaseApp* other) {
    // Assigning straight over the old object would build the new one first and destroy the old one
    // after it, wiping the globals just set.
    globals.reset();  // the old one clears the globals as it goes
    globals = std::make_unique<AppGlobals>(adaptor.get(), other);
    globals->startOnAdaptor(*adaptor, other);
  }
  std::unique_ptr<ofAppCocoaWindow> adaptor;
  RecordingApp app;
  std::unique_ptr<AppGlobals> globals;
};

}  // namespace

TEST_F(WindowAdaptor, StartValuesAfterSetup) {
  EXPECT_EQ(adaptor->title, "Marbel Rowdrift");
  EXPECT_EQ(adaptor->requestedWidth, 680);
  EXPECT_EQ(adaptor->requestedHeight, 820);
  EXPECT_EQ(adaptor->windowMode, 0);
  EXPECT_FALSE(adaptor->bModeChanged);
  EXPECT_FALSE(adaptor->bShapeChanged);
  EXPECT_TRUE(adaptor->bTitleChanged);
  EXPECT_FLOAT_EQ(adaptor->frameRate, 60.0f);
  // Nothing has been rendered yet, so the size is 0 although 680 by 820 was requested: the size
  // reported is that of the last render, not the request.
  EXPECT_EQ(adaptor->getWindowSize().x, 0.0f);
  EXPECT_EQ(adaptor->getWindowSize().y, 0.0f);
  EXPECT_EQ(ofGetWidth(), 0);
  EXPECT_EQ(ofGetHeight(), 0);
  adaptor->setupOpenGL(680, 820, 1);
  EXPECT_TRUE(adaptor->bModeChanged);
}

TEST_F(WindowAdaptor, RequestsRaiseTheirFlags) {
  adaptor->setWindowShape(300, 200);
  EXPECT_TRUE(adaptor->bShapeChanged);
  EXPECT_EQ(adaptor->requestedWidth, 300);
  adaptor->setWindowPosition(100, 50);
  EXPECT_TRUE(adaptor->bPositionChanged);
  adaptor->setWindowTitle("Other");
  EXPECT_EQ(adaptor->title, "Other");
  adaptor->setFrameRate(30);
  // The getter still gives the starting rate of 60, not the 30 just requested.
  EXPECT_FLOAT_EQ(adaptor->getFrameRate(), 60.0f);
  EXPECT_EQ(adaptor->getScreenSize().x + adaptor->getScreenSize().y, 0.0f);

  // Only 1 goes back to 0; the other modes tried, including the unknown 2 and -1, go to 1.
  const struct {
    int modeBefore;
    int modeAfter;
  } toggles[] = {{0, 1}, {1, 0}, {2, 1}, {-1, 1}};
  for (const auto& t : toggles) {
    adaptor->windowMode = t.modeBefore;
    // No view is here to lower the flag, so it is lowered by hand; otherwise the previous round
    // would satisfy the check.
    adaptor->bModeChanged = false;
    adaptor->toggleFullscreen();
    EXPECT_EQ(adaptor->windowMode, t.modeAfter) << t.modeBefore;
    EXPECT_TRUE(adaptor->bModeChanged);
  }
  adaptor->windowMode = 0;
  adaptor->bModeChanged = false;
  adaptor->setFullscreen(false);
  EXPECT_TRUE(adaptor->bModeChanged) << "raised even when the mode does not change";
}

// The view hands positions with the origin at its top-left corner, as the application
// takes them: the adaptor only makes them whole, whatever the last render's height.
TEST_F(WindowAdaptor, MousePositionsReachTheApplicationInWholePixels) {
  // Chosen to differ from the 820 rows of the view: if y were flipped against it, 819.5 would come
  // out as -119.5 and not as 819.
  adaptor->viewHeight = 700;
  const struct {
    float x, y;
    // The fraction is cut off towards zero, not rounded or floored: 10.9 gives 10, and -0.5 gives
    // 0 where flooring would give -1.
    int xi, yi;
  } cases[] = {
      {0.0f, 0.0f, 0, 0}, {5.0f, 819.5f, 5, 819}, {10.9f, 400.0f, 10, 400}, {-0.5f, 10.0f, 0, 10}};
  for (const auto& c : cases) {
    app.calls.clear();
    adaptor->mousePressed(c.x, c.y, 0);
    ASSERT_EQ(app.calls.size(), 1u);
    EXPECT_EQ(app.calls[0].x, c.xi) << c.x;
    EXPECT_EQ(app.calls[0].y, c.yi) << c.y;
    EXPECT_EQ(app.mouseX, c.xi);
    EXPECT_EQ(app.mouseY, c.yi);
  }
}

TEST_F(WindowAdaptor, ReleaseReportsTheLastPositionAndCallbacksSeeThePreviousOne) {
  adaptor->mousePressed(10.0f, 10.0f, 1);
  adaptor->mouseDragged(30.0f, 30.0f, 1);
  adaptor->mouseMoved(40.0f, 40.0f);
  adaptor->mouseDragged(50.0f, 50.0f, 2);
  // A release carries only the button, so the adaptor has to supply the position of the last
  // event, here the drag to (50, 50).
  adaptor->mouseReleased(2);
  ASSERT_EQ(app.calls.size(), 5u);
  // Entry 1 is the drag to (30, 30). It still sees the 10 left by the press, so an application can
  // work out how far the mouse moved.
  EXPECT_EQ(app.calls[1].mouseXBefore, 10);
  EXPECT_EQ(app.calls[1].mouseYBefore, 10);
  EXPECT_EQ(app.calls[2].what, "moved");
  EXPECT_EQ(app.calls[4].what, "released");
  EXPECT_EQ(app.calls[4].x, 50);
  EXPECT_EQ(app.calls[4].y, 50);
  EXPECT_EQ(app.calls[4].button, 2);
}

TEST_F(WindowAdaptor, KeysOtherThanEscapeReachTheApplication) {
  adaptor->keyPressed(13);
  adaptor->keyPressed('a');
  // A code that does not fit in one byte must arrive whole, not cut down to a char.
  adaptor->keyPressed(0xF700);
  EXPECT_EQ(app.keys, (std::vector<int>{13, 'a', 0xF700}));
}

TEST(WindowAdaptorDeath, EscapeEndsTheProcessWithStatusZeroUnseenByTheApplication) {
  // The block runs in a child process, so ending it does not end the test run. Status 3 is reached
  // only if keyPressed returns, which makes status 0 proof that Escape ended the process.
  EXPECT_EXIT(
      {
        RecordingApp app;
        ofAppCocoaWindow adaptor;
        AppGlobals globals(&adaptor, &app);
        globals.startOnAdaptor(adaptor, &app);
        adaptor.keyPressed(27);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FrameRate, SmoothsByATenthAndIgnoresNonPositiveSteps) {
  // A step of zero or less has no usable rate (1 / 0), so the old value is kept.
  EXPECT_FLOAT_EQ(ofAppCocoaWindow::smoothFrameRate(60.0f, 0.0f), 60.0f);
  EXPECT_FLOAT_EQ(ofAppCocoaWindow::smoothFrameRate(60.0f, -0.001f), 60.0f);
  // Nine tenths of the old rate plus a tenth of the new one: 0.9 * 60 + 0.1 * 30 = 57.
  EXPECT_FLOAT_EQ(ofAppCocoaWindow::smoothFrameRate(60.0f, 1.0f / 30.0f), 57.0f);
  float rate = 60.0f;
  // Steps of 0.020 s mean 50 a second. The gap of 10 shrinks to nine tenths each time, so after
  // 200 steps it is far below the tolerance.
  for (int i = 0; i < 200; ++i) rate = ofAppCocoaWindow::smoothFrameRate(rate, 0.020f);
  EXPECT_NEAR(rate, 50.0f, 0.01f);
}

namespace {

// Renders go into the kit's draw list; pixels are read from it painted onto a 680 x 820
// frame.
class AdaptorRendering : public WindowAdaptor {
protected:
  // Both settings are global and would carry over into the next test.
  void TearDown() override {
    ofSetBackgroundAuto(true);
    ofDrawList().reset();
    WindowAdaptor::TearDown();
  }
  // The frame as the last render left it, painted over what it showed before.
  void paint() {
    QPainter painter(&frame);
    paintDrawList(painter, ofDrawList(), frame.rect());
  }
  // Pixel (x, y) with y counted from the top.
  std::vector<unsigned char> pixel(int x, int y) const {
    const QRgb p = frame.pixel(x, y);
    return {static_cast<unsigned char>(qRed(p)), static_cast<unsigned char>(qGreen(p)),
            static_cast<unsigned char>(qBlue(p))};
  }
  // A new QImage is not initialised, so its pixels mean something only after a fill or a paint
  // that covers them.
  QImage frame{680, 820, QImage::Format_RGB32};
};

}  // namespace

TEST_F(AdaptorRendering, AZeroHeightIsRenderedAndCounted) {
  // A view with no height still gets a full frame: the application draws and the frame counter
  // goes up.
  adaptor->render(680, 0);
  EXPECT_EQ(adaptor->viewHeight, 0);
  EXPECT_EQ(ofGetHeight(), 0);
  EXPECT_EQ(adaptor->frameNum, 1);
  EXPECT_EQ(app.draws, 1);
}

TEST_F(AdaptorRendering, TheFirstThreeFramesAreClearedWhateverTheFlagSays) {
  ofSetBackgroundAuto(false);
  ofBackground(0, 0, 255);
  for (int n = 0; n < 4; ++n) {
    // Green stands for what an earlier frame left behind. RecordingApp draws nothing, so the pixel
    // turns blue only if the render cleared the background; frames 0 to 2 do, frame 3 keeps the
    // green.
    frame.fill(Qt::green);
    adaptor->render(680, 820);
    paint();
    const auto expected =
        n <= 2 ? std::vector<unsigned char>{0, 0, 255} : std::vector<unsigned char>{0, 255, 0};
    EXPECT_EQ(pixel(5, 5), expected) << "frame " << n;
  }
  EXPECT_EQ(adaptor->getFrameNum(), 4);
}

// The screen set-up gives one unit a pixel, origin top left, y down.
class DrawsARedRow : public ofBaseApp {
public:
  void draw() override {
    ofSetColor(0xFF0000);
    // Covers columns 20 to 179 of row 80 alone, since 20 + 160 = 180 is the first column outside.
    // The test probes both ends and the pixels just beyond each side.
    ofRect(20, 80, 160, 1);
    // The drawing colour stays set until it is changed, so it is put back to white.
    ofSetColor(0xFFFFFF);
  }
};

TEST_F(AdaptorRendering, ScreenSetUpMapsUnitsToPixelsFromTheTopLeft) {
  DrawsARedRow red;
  restartWith(&red);
  ofBackground(0, 0, 0);
  adaptor->render(680, 820);
  paint();
  const std::vector<unsigned char> redPixel{255, 0, 0}, black{0, 0, 0};
  EXPECT_EQ(pixel(20, 80), redPixel);
  EXPECT_EQ(pixel(179, 80), redPixel);
  EXPECT_EQ(pixel(180, 80), black);
  EXPECT_EQ(pixel(19, 80), black);
  EXPECT_EQ(pixel(100, 79), black);
  EXPECT_EQ(pixel(100, 81), black);
  // After a render the global size functions give the rendered size.
  EXPECT_EQ(ofGetWidth(), 680);
  EXPECT_EQ(ofGetHeight(), 820);
}
