// The view (BasicOpenGLView) in the real interface file: window size, timer ticks, pending
// changes, input forwarding and menu toggles.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppGlobals.h"
#include "ApplicationMainLoop.h"
#include "BasicOpenGLView.h"
#include "FrameGrab.h"
#include "TestSupport.h"
#include "ofAppCocoaWindow.h"
#include "ofAppRunner.h"
#include "ofConstants.h"

namespace {

// Loads the program's interface file around a real adaptor and a counting application, then drives
// the view with synthetic keys, clicks and timer ticks. Input passes from the view to
// RecordingAdaptor, which notes the key, and on to CountingApp, which notes what the application
// was given. Requests travel the other way: they are raised as flags on the adaptor, and a later
// tick applies them to the window. Ticks need a running event loop, so tests that wait for an
// effect spin the loop on a condition before they check it.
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

// Records keys; Escape would end the test process, the rest go on as usual.
class RecordingAdaptor : public ofAppCocoaWindow {
public:
  // The key is noted before the base class sees it, so a test can tell what the view sent from
  // what the application received. Escape appears in this list but is not passed on to the
  // application from here.
  void keyPressed(int key) override {
    keys.push_back(key);
    if (key != OF_KEY_ESC) ofAppCocoaWindow::keyPressed(key);
  }
  std::vector<int> keys;
};

// The interface file is looked up beside the program: the last part of MR_PROGRAM is dropped and
// the file name put in its place, so /b/prog gives /b/marbel-rowdrift.ui.
std::string interfaceFile() {
  return (std::filesystem::path(MR_PROGRAM).parent_path() / "marbel-rowdrift.ui").string();
}

class ViewTickAndInput : public ::testing::Test {
protected:
  // A fatal assertion in here keeps the test body from running, which is why the tests use root
  // and view without checking them again.
  void SetUp() override {
    globals = std::make_unique<AppGlobals>(&adaptor, &app);
    globals->startOnAdaptor(adaptor, &app);
    adaptor.setUseFSAA(true);
    // The capture begins after the engine has started, so printed holds what loading wrote and
    // nothing from the start-up above. It also serves as the message when the load gives null.
    CapturedStdout out;
    root.reset(loadInterface(interfaceFile()));
    printed = out.finish();
    ASSERT_NE(root, nullptr) << printed;
    view = root->findChild<BasicOpenGLView*>();
    ASSERT_NE(view, nullptr);
    root->show();
    // show() only asks the window system for a window. Waiting for exposure keeps the tests from
    // sending input or counting ticks before the view is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  }
  // The window goes first, so no view is left to tick or repaint once the globals are gone. The
  // adaptor and the application are plain members and outlive both.
  void TearDown() override {
    root.reset();
    globals.reset();
  }
  RecordingAdaptor adaptor;
  CountingApp app;
  std::unique_ptr<AppGlobals> globals;
  std::unique_ptr<QWidget> root;
  // Belongs to root through Qt's object tree, so it must not be used after root is reset.
  BasicOpenGLView* view = nullptr;
  std::string printed;
};

}  // namespace

// The captured output must equal this one line, so any other message printed during the load fails
// the test too.
TEST_F(ViewTickAndInput, LoadingPrintsAwakeFromNibAndFitsTheWindowAroundTheRequestedView) {
  EXPECT_EQ(printed, "awakeFromNib\n");
  EXPECT_EQ(view->width(), 680);
  EXPECT_EQ(view->height(), 820);
  // With mouse tracking on, Qt delivers moves while no button is held; the test of mouse moves
  // relies on that.
  EXPECT_TRUE(view->hasMouseTracking());
}

TEST_F(ViewTickAndInput, TheTimerTicksAboutSixtyTimesASecondUpdatingThenRendering) {
  // The title ends in a character that takes two bytes in UTF-8. The comparison with the window
  // title therefore also shows that the bytes are decoded as UTF-8 and not one by one.
  adaptor.title = "Strip \xC3\x9C";
  adaptor.bTitleChanged = true;
  // Both counters are compared as differences, because ticks may already have run while the
  // fixture waited for the window.
  const int framesBefore = adaptor.getFrameNum();
  const int updatesBefore = app.updates;
  // A rate: the ticks are counted over a fixed second of the event loop.
  runEventsFor(1000);
  const int frames = adaptor.getFrameNum() - framesBefore;
  const int updates = app.updates - updatesBefore;
  // Loose bounds: the machine is shared; an unthrottled loop would tick hundreds of times.
  EXPECT_GT(updates, 20);
  EXPECT_LT(updates, 90);
  // Every tick renders; the window system may hold back one repaint while it flushes.
  EXPECT_GE(frames, updates - 2);
  EXPECT_EQ(adaptor.viewWidth, 680);
  EXPECT_EQ(adaptor.viewHeight, 820);
  EXPECT_EQ(root->windowTitle(), QString::fromUtf8("Strip \xC3\x9C"));
  EXPECT_FALSE(adaptor.bTitleChanged);
}

TEST_F(ViewTickAndInput, PendingShapeIsAppliedAndAnUnknownModeStaysPending) {
  adaptor.setWindowShape(400, 300);
  // Modes 0 and 1 are window and full screen in the tests below. 2 is neither, so a tick has
  // nothing to switch to and must leave bModeChanged raised.
  adaptor.windowMode = 2;
  adaptor.bModeChanged = true;
  // The next tick applies the shape; the ticks after it still leave the unknown mode pending.
  runEventsUntil([&] { return !adaptor.bShapeChanged && view->size() == QSize(400, 300); });
  runTicks(2);
  EXPECT_FALSE(adaptor.bShapeChanged);
  EXPECT_EQ(view->width(), 400);
  EXPECT_EQ(view->height(), 300);
  EXPECT_TRUE(adaptor.bModeChanged);
  EXPECT_FALSE(root->isFullScreen());
}

TEST_F(ViewTickAndInput, KeysAndMouseAreForwardedWithControlAndAltStandingForButtons) {
  // keyClick derives the text from the key: without Shift, Key_A arrives as 'a', not as the
  // upper-case code of the Qt key.
  QTest::keyClick(view, Qt::Key_A);
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(app.keys, (std::vector<int>{'a', 13}));

  // A left press with Control counts as button 1 and one with Alt as button 2. With both held the
  // result is 1, so Control wins, and a real right press is 1 as well.
  QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
  QTest::mouseClick(view, Qt::LeftButton, Qt::AltModifier, QPoint(10, 10));
  QTest::mouseClick(view, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, QPoint(10, 10));
  QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(app.presses, (std::vector<int>{1, 2, 1, 1}));
  // The modifiers change presses but not releases: the three left clicks release as 0 whatever was
  // held, so an application cannot pair a press with its release by button number.
  EXPECT_EQ(app.releases, (std::vector<int>{0, 0, 0, 1}));

  // A move is delivered through the window system: on a busy machine it takes a while.
  // The pointer is first put elsewhere: on a display an earlier run left it at the target,
  // the move would send no event at all.
  QTest::mouseMove(view, QPoint(31, 799));
  // The result of this wait is ignored because the move only prepares the next one; the
  // expectations after the second wait report a failure.
  runEventsUntil([&] { return app.mouseX == 31; }, 2000);
  QTest::mouseMove(view, QPoint(30, 800));
  runEventsUntil([&] { return app.mouseX == 30; }, 2000);
  EXPECT_EQ(app.mouseX, 30);
  EXPECT_EQ(app.mouseY, 800);
}

// X11 spells Ctrl+[ and Ctrl+Alt+3 as ESC and Ctrl+letter as a control character; the
// events carry the text X11 gives them.
TEST_F(ViewTickAndInput, TheEngineGetsTheKeyPressedNeverTheControlCharacterAChordSpells) {
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
  // Here text is what the event carries and sent is what the adaptor must receive; an empty sent
  // list means that nothing may be forwarded.
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    std::vector<int> sent;
  } cases[] = {
      {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", {OF_KEY_ESC}},
      {"Ctrl+[", Qt::Key_BracketLeft, ctrl, "\x1b", {}},
      {"Ctrl+Shift+[", Qt::Key_BraceLeft, ctrl | Qt::ShiftModifier, "\x1b", {}},
      {"Ctrl+Alt+[", Qt::Key_BracketLeft, ctrl | Qt::AltModifier, "\x1b", {}},
      {"Ctrl+Alt+3", Qt::Key_3, ctrl | Qt::AltModifier, "\x1b", {}},
      {"Ctrl+A", Qt::Key_A, ctrl, "\x01", {}},
      {"Ctrl+Backspace", Qt::Key_Backspace, ctrl, "\x7f", {}},
      {"Up", Qt::Key_Up, Qt::NoModifier, "", {OF_KEY_UP}},
      {"Down", Qt::Key_Down, Qt::NoModifier, "", {OF_KEY_DOWN}},
      {"Page Up", Qt::Key_PageUp, Qt::NoModifier, "", {OF_KEY_PAGE_UP}},
      {"Page Down", Qt::Key_PageDown, Qt::NoModifier, "", {OF_KEY_PAGE_DOWN}},
      {"Left", Qt::Key_Left, Qt::NoModifier, "", {OF_KEY_LEFT}},
      {"Right", Qt::Key_Right, Qt::NoModifier, "", {OF_KEY_RIGHT}},
      {"Return", Qt::Key_Return, Qt::NoModifier, "\r", {13}},
      {"Shift+A", Qt::Key_A, Qt::ShiftModifier, "A", {'A'}},
      {"F1", Qt::Key_F1, Qt::NoModifier, "", {}},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromLatin1(c.text);
    // The adaptor's list is compared, not the application's, because Escape stops at
    // RecordingAdaptor. Clearing it for each case keeps an earlier key from satisfying a later
    // row.
    adaptor.keys.clear();
    // sendKeyEvent lets the test supply the text itself, where keyClick would make up its own from
    // the key.
    QTest::sendKeyEvent(QTest::Press, view, c.key, text, c.modifiers);
    EXPECT_EQ(adaptor.keys, c.sent) << c.name << " on the view";
  }
}

// A focused button or check box would move the focus with them; a slider in another window
// (the camera settings dialog) keeps them.
TEST_F(ViewTickAndInput, NavigationKeysReachTheEnginePastAFocusedButtonButNotPastASlider) {
  // QApplication::focusWidget() reports a widget only in an active window, so activation has to
  // come before the focus checks.
  root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  const std::vector<Qt::Key> keys = {Qt::Key_Up,       Qt::Key_Down, Qt::Key_PageUp,
                                     Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Right};
  // Listed in the same order as keys, since the whole sequence is compared at once.
  const std::vector<int> codes = {OF_KEY_UP,        OF_KEY_DOWN, OF_KEY_PAGE_UP,
                                  OF_KEY_PAGE_DOWN, OF_KEY_LEFT, OF_KEY_RIGHT};
  for (const char* name : {"takeCapture", "toggleAutoSave"}) {
    auto* focused = root->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(focused, nullptr) << name;
    focused->setFocus();
    app.keys.clear();
    for (Qt::Key key : keys) QTest::keyClick(focused, key);
    EXPECT_EQ(app.keys, codes) << name;
    // Qt normally moves the focus between buttons on arrow keys, so unchanged focus shows that the
    // button did not act on them.
    EXPECT_EQ(QApplication::focusWidget(), focused) << name;
  }

  // A child of root but a window of its own. It is destroyed at the end of the test body, before
  // TearDown deletes root, so it is not deleted twice.
  QDialog dialog(root.get());
  auto* slider = new QSlider(Qt::Horizontal, &dialog);
  slider->setRange(0, 10);
  // Starting at 5 in a range of 0 to 10 leaves room to move, so one step to the right shows as 6.
  slider->setValue(5);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  slider->setFocus();
  app.keys.clear();
  QTest::keyClick(slider, Qt::Key_Right);
  EXPECT_EQ(slider->value(), 6);
  EXPECT_TRUE(app.keys.empty());
}

TEST_F(ViewTickAndInput, EscapeAndTheMenuShortcutsWorkWhereverTheKeyboardFocusIs) {
  root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  const struct {
    const char* action;
    Qt::Key key;
  } shortcuts[] = {{"actionTakeCapture", Qt::Key_S},  {"actionCameraSetting", Qt::Key_Comma},
                   {"actionAutoSave", Qt::Key_1},     {"actionVideoVisible", Qt::Key_2},
                   {"actionMoveScanLine", Qt::Key_3}, {"actionFullscreen", Qt::Key_F},
                   {"actionQuit", Qt::Key_Q}};
  // Filled in the order of shortcuts, so spies[i] watches the action of shortcuts[i].
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  for (const auto& s : shortcuts) {
    QAction* action = root->findChild<QAction*>(QString::fromLatin1(s.action));
    ASSERT_NE(action, nullptr) << s.action;
    // Only the routing is under test here: the actions' own work (a modal dialog, full
    // screen) is covered with the control panel.
    QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
    // The spy must be attached after the disconnect, which drops every connection of the signal
    // and would silence the spy too.
    spies.push_back(std::make_unique<QSignalSpy>(action, &QAction::triggered));
  }
  auto* button = root->findChild<QWidget*>(QStringLiteral("takeCapture"));
  auto* checkBox = root->findChild<QWidget*>(QStringLiteral("toggleAutoSave"));
  ASSERT_NE(button, nullptr);
  ASSERT_NE(checkBox, nullptr);

  const struct {
    const char* name;
    std::function<void(Qt::Key, Qt::KeyboardModifiers)> press;
  } focused[] = {
      {"view", [&](Qt::Key k, Qt::KeyboardModifiers m) { QTest::keyClick(view, k, m); }},
      {"button",
       [&](Qt::Key k, Qt::KeyboardModifiers m) {
         // Focus is set again for each key, so a key that moved it cannot affect the next. A
         // failed assertion leaves only this lambda; the loop below still goes on.
         button->setFocus();
         ASSERT_EQ(QApplication::focusWidget(), button);
         QTest::keyClick(button, k, m);
       }},
      {"check box",
       [&](Qt::Key k, Qt::KeyboardModifiers m) {
         checkBox->setFocus();
         ASSERT_EQ(QApplication::focusWidget(), checkBox);
         QTest::keyClick(checkBox, k, m);
       }},
  };
  for (const auto& f : focused) {
    adaptor.keys.clear();
    f.press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(adaptor.keys, std::vector<int>{OF_KEY_ESC}) << f.name;
    for (size_t i = 0; i < spies.size(); ++i) {
      // The spies keep counting across the three focus places, so each press is judged by its
      // difference. Exactly one more catches a shortcut delivered twice as well as one that was
      // lost.
      const int before = static_cast<int>(spies[i]->count());
      f.press(shortcuts[i].key, Qt::ControlModifier);
      EXPECT_EQ(spies[i]->count(), before + 1) << f.name << ": " << shortcuts[i].action;
    }
  }
  // The action behind Ctrl+F was disconnected above, so the window must still be in its normal
  // state.
  EXPECT_FALSE(root->isFullScreen());
}

TEST_F(ViewTickAndInput, MenuTogglesFlipTheirFlagsAndShowThem) {
  QAction* info = root->findChild<QAction*>(QStringLiteral("info"));
  QAction* animate = root->findChild<QAction*>(QStringLiteral("animate"));
  ASSERT_NE(info, nullptr);
  ASSERT_NE(animate, nullptr);
  // Both flags start switched on, so the first trigger of each item turns it off.
  info->trigger();
  EXPECT_FALSE(view->fInfo);
  EXPECT_FALSE(info->isChecked());
  info->trigger();
  EXPECT_TRUE(info->isChecked());
  animate->trigger();
  EXPECT_FALSE(view->fAnimate);
  EXPECT_FALSE(animate->isChecked());
  // Taken after animate was switched off, so a higher count can only come from a tick that ran
  // without it.
  const int before = app.updates;
  runEventsUntil([&] { return app.updates > before; });
  EXPECT_GT(app.updates, before) << "animate does not stop the ticks";
}

TEST_F(ViewTickAndInput, FullScreenAndBack) {
  adaptor.setFullscreen(true);
  // Waiting for both conditions keeps the checks below from running when only one of them has
  // settled.
  runEventsUntil([&] { return root->isFullScreen() && !adaptor.bModeChanged; });
  EXPECT_TRUE(root->isFullScreen());
  EXPECT_FALSE(adaptor.bModeChanged);
  adaptor.setFullscreen(false);
  runEventsUntil([&] { return !root->isFullScreen(); });
  EXPECT_FALSE(root->isFullScreen());
}

// The menu item and the application's requests share the adaptor's one record of the
// mode, so each sees what the other did.
TEST_F(ViewTickAndInput, TheFullScreenMenuItemAndTheApplicationShareOneMode) {
  QAction* fullscreen = root->findChild<QAction*>(QStringLiteral("actionFullscreen"));
  ASSERT_NE(fullscreen, nullptr);
  // The order matters: each step starts from the mode the one before it left. The expected values
  // alternate, so a request that was ignored would show as a wrong mode.
  const struct {
    const char* step;
    std::function<void()> act;
    bool fullScreenAfter;
  } steps[] = {
      {"menu item from a window", [&] { fullscreen->trigger(); }, true},
      {"menu item from full screen", [&] { fullscreen->trigger(); }, false},
      {"application asks for full screen", [&] { adaptor.setFullscreen(true); }, true},
      {"menu item after the application's request", [&] { fullscreen->trigger(); }, false},
      {"application toggles after the menu", [&] { adaptor.toggleFullscreen(); }, true},
      {"view shortcut Ctrl+F", [&] { QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier); },
       false},
      {"F11", [&] { QTest::keyClick(view, Qt::Key_F11); }, true},
      {"F11 again", [&] { QTest::keyClick(view, Qt::Key_F11); }, false},
  };
  for (const auto& step : steps) {
    step.act();
    // Checked before the event loop runs again: the adaptor's record has to change with the
    // request itself, while the window may follow later.
    EXPECT_EQ(adaptor.getWindowMode(), step.fullScreenAfter ? 1 : 0) << step.step;
    EXPECT_TRUE(runEventsUntil([&] { return root->isFullScreen() == step.fullScreenAfter; }, 2000))
        << step.step;
    EXPECT_FALSE(adaptor.bModeChanged) << step.step << ": the tick applied it";
  }
}
