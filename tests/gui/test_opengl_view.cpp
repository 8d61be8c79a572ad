// The OpenGL view in the real interface file: window size, timer ticks, pending changes,
// input forwarding and menu toggles.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ApplicationMainLoop.h"
#include "BasicOpenGLView.h"
#include "TestSupport.h"
#include "ofAppCocoaWindow.h"
#include "ofAppRunner.h"

namespace {

// Stands in for the real app and records what the view passes on: ticks as counts, keys and mouse
// buttons as lists in the order they came, so the tests can compare whole sequences.
class CountingApp : public ofBaseApp {
public:
  void update() override { ++updates; }
  void draw() override { ++draws; }
  void keyPressed(int key) override { keys.push_back(key); }
  void mousePressed(int, int, int b) override { presses.push_back(b); }
  void mouseReleased(int, int, int b) override { releases.push_back(b); }
  int updates = 0;
  int draws = 0;
  std::vector<int> keys, presses, releases;
};

// Timers and repaints are served only while events are processed, so a plain sleep would stop the
// ticks. Each call is limited to 5 ms so that the clock is looked at often.
void runEventsFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::string interfaceFile() {
  // The interface file is expected in the same folder as the program that MR_PROGRAM names.
  return (std::filesystem::path(MR_PROGRAM).parent_path() / "marbel-rowdrift.ui").string();
}

// Loads the real interface file around a CountingApp. The globals must be in place before
// loadInterface, because the view created there takes its size from the adaptor and its ticks
// reach the app through them.
class OpenGLView : public ::testing::Test {
protected:
  void SetUp() override {
    ofSetupOpenGL(&adaptor, 680, 820, 0);
    ofWindowPtr = &adaptor;
    OFSAptrForCocoa = &app;
    adaptor.setUseFSAA(true);
    // Captures only what loading prints.
    CapturedStdout out;
    root.reset(loadInterface(interfaceFile()));
    printed = out.finish();
    ASSERT_NE(root, nullptr) << printed;
    view = root->findChild<BasicOpenGLView*>();
    ASSERT_NE(view, nullptr);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  }
  void TearDown() override {
    // The window goes first: its view ticks the app through the global pointer, which must be
    // valid for as long as the view lives.
    root.reset();
    OFSAptrForCocoa = nullptr;
  }
  ofAppCocoaWindow adaptor;
  CountingApp app;
  std::unique_ptr<QWidget> root;
  BasicOpenGLView* view = nullptr;
  std::string printed;
};

}  // namespace

TEST_F(OpenGLView, LoadingPrintsAwakeFromNibAndFitsTheWindowAroundTheRequestedView) {
  EXPECT_EQ(printed, "awakeFromNib\n");
  EXPECT_EQ(view->width(), 680);
  EXPECT_EQ(view->height(), 820);
  EXPECT_TRUE(view->hasMouseTracking());
}

TEST_F(OpenGLView, PixelFormatFollowsTheMultisamplingChoice) {
  adaptor.bUseFSAA = false;
  EXPECT_EQ(BasicOpenGLView::basicPixelFormat().depthBufferSize(), 16);
  // QSurfaceFormat reports -1 for a value that was not asked for, hence "at most 0" rather than
  // "equal to 0".
  EXPECT_LE(BasicOpenGLView::basicPixelFormat().samples(), 0);
  adaptor.bUseFSAA = true;
  EXPECT_EQ(BasicOpenGLView::basicPixelFormat().samples(), 8);
  EXPECT_LE(BasicOpenGLView::basicPixelFormat().depthBufferSize(), 0);
}

TEST_F(OpenGLView, TheTimerTicksAboutSixtyTimesASecondUpdatingThenRendering) {
  adaptor.title = "Strip \xC3\x9C";
  // The flag marks the title as pending; a tick sets it on the window and clears the flag.
  adaptor.bTitleChanged = true;
  const int framesBefore = adaptor.getFrameNum();
  const int updatesBefore = app.updates;
  runEventsFor(1000);
  const int frames = adaptor.getFrameNum() - framesBefore;
  const int updates = app.updates - updatesBefore;
  // Loose bounds: the machine is shared.
  EXPECT_GT(updates, 20);
  EXPECT_LT(updates, 75);
  // Every tick renders; the window system may hold back one repaint while it flushes.
  EXPECT_GE(frames, updates - 2);
  EXPECT_EQ(adaptor.viewWidth, 680);
  EXPECT_EQ(adaptor.viewHeight, 820);
  EXPECT_EQ(root->windowTitle(), QString::fromUtf8("Strip \xC3\x9C"));
  EXPECT_FALSE(adaptor.bTitleChanged);
}

TEST_F(OpenGLView, PendingShapeIsAppliedAndAnUnknownModeStaysPending) {
  adaptor.setWindowShape(400, 300);
  // The new shape and the unknown mode wait together, so this also shows that the mode does not
  // hold up the shape.
  adaptor.windowMode = 2;
  adaptor.bModeChanged = true;
  runEventsFor(200);
  EXPECT_FALSE(adaptor.bShapeChanged);
  EXPECT_EQ(view->width(), 400);
  EXPECT_EQ(view->height(), 300);
  EXPECT_TRUE(adaptor.bModeChanged);
  EXPECT_FALSE(root->isFullScreen());
}

TEST_F(OpenGLView, KeysAndMouseAreForwardedWithControlAndAltStandingForButtons) {
  QTest::keyClick(view, Qt::Key_A);
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(app.keys, (std::vector<int>{'a', 13}));

  QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
  QTest::mouseClick(view, Qt::LeftButton, Qt::AltModifier, QPoint(10, 10));
  QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, QPoint(10, 10));
  QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
  // On a press, Control turns the left button into 1 and Alt into 2, and Control wins when both
  // are held. The right button is 1 by itself.
  EXPECT_EQ(app.presses, (std::vector<int>{1, 2, 1, 1}));
  // Modifiers do not count on release: the three left clicks give 0 whatever was held.
  EXPECT_EQ(app.releases, (std::vector<int>{0, 0, 0, 1}));

  QTest::mouseMove(view, QPoint(30, 800));
  QCoreApplication::processEvents();
  EXPECT_EQ(app.mouseX, 30);
  // The app gets y counted from the top, as Qt does, not from the bottom as OpenGL does.
  EXPECT_EQ(app.mouseY, 800);
}

TEST_F(OpenGLView, MenuTogglesFlipTheirFlagsAndShowThem) {
  QAction* info = root->findChild<QAction*>(QStringLiteral("info"));
  QAction* animate = root->findChild<QAction*>(QStringLiteral("animate"));
  ASSERT_NE(info, nullptr);
  ASSERT_NE(animate, nullptr);
  info->trigger();
  // Both flags start on, so the first trigger switches off.
  EXPECT_FALSE(view->fInfo);
  EXPECT_FALSE(info->isChecked());
  info->trigger();
  EXPECT_TRUE(info->isChecked());
  animate->trigger();
  EXPECT_FALSE(view->fAnimate);
  EXPECT_FALSE(animate->isChecked());
  const int before = app.updates;
  runEventsFor(300);
  EXPECT_GT(app.updates, before) << "animate does not stop the ticks";
}

TEST_F(OpenGLView, FullScreenAndBack) {
  adaptor.setFullscreen(true);
  // setFullscreen only leaves a request that a tick carries out, so events have to run before the
  // window is looked at.
  runEventsFor(300);
  EXPECT_TRUE(root->isFullScreen());
  EXPECT_FALSE(adaptor.bModeChanged);
  adaptor.setFullscreen(false);
  runEventsFor(300);
  EXPECT_FALSE(root->isFullScreen());
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Widgets need a QApplication, so it is made before any test runs. GoogleTest is initialised
  // first and takes its own flags out of argv, leaving the rest to Qt.
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
