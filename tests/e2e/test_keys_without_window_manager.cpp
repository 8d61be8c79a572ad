// The real program on the suite's display, which has no window manager: nobody gives the
// window the keyboard, and X sends keys to the window under the pointer (PointerRoot).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PngFiles.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

size_t pngCount(const std::string& folder) {
  size_t count = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") ++count;
  return count;
}

// The keyboard goes to whichever window the pointer is in, as on a display without a
// window manager before anyone set the focus.
void focusPointerRoot() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

bool focusIsPointerRoot() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  XCloseDisplay(display);
  return focus == PointerRoot;
}

std::string focusedWindow() { return ProgramRun::xdotool("getwindowfocus"); }

// Puts the pointer over the strip picture.
void pointAtPicture(const std::string& window) {
  ProgramRun::xdotool("mousemove --sync --window " + window + " 340 400");
}

// The window row of the red scan marker (a pure red run over the preview's 160 columns),
// -1 when none shows, -2 when no screenshot could be taken.
int markerRow(const std::string& window, const std::string& file) {
  const std::string command = "import -window " + window + " -depth 8 png24:" + file;
  if (std::system(command.c_str()) != 0) return -2;
  const DecodedPng shot = readPng(file);
  if (!shot.ok || shot.width < 200 || shot.height < 160) return -2;
  for (int y = 0; y < shot.height; ++y) {
    bool red = true;
    for (int x = 20; x < 180 && red; ++x) {
      const unsigned char* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + x) * 3];
      red = p[0] > 240 && p[1] < 16 && p[2] < 16;
    }
    if (red) return y;
  }
  return -1;
}

}  // namespace

// X11 spells these four chords as ESC; they used to end the program.
TEST(KeysWithoutWindowManager, ChordsSpelledAsEscapeNeitherQuitNorSnapWhereverTheFocusIs) {
  const char* const chords =
      "ctrl+bracketleft ctrl+shift+bracketleft ctrl+alt+bracketleft ctrl+alt+3";
  for (const bool pointerRoot : {false, true}) {
    SCOPED_TRACE(pointerRoot ? "PointerRoot, pointer over the picture" : "window focused");
    TempDir dir;
    ProgramRun run(dir.path(), {"--source", "videotestsrc is-live=true"});
    const std::string window = run.waitForWindow();
    ASSERT_FALSE(window.empty()) << run.output();
    pointAtPicture(window);
    if (pointerRoot) {
      focusPointerRoot();
      ASSERT_TRUE(focusIsPointerRoot());
    } else {
      ProgramRun::xdotool("windowfocus --sync " + window);
    }
    ProgramRun::xdotool("key " + std::string(chords));
    // A click after the chords gives the window the keyboard back; once its snapshot
    // shortcut answers, the chords before it have been handled.
    ProgramRun::xdotool("click 1");
    ASSERT_TRUE(waitUntil([&] { return focusedWindow() == window + "\n"; }, 10)) << run.output();
    ProgramRun::xdotool("key ctrl+s");
    EXPECT_TRUE(waitUntil([&] { return pngCount(dir.path() + "/data") >= 1; }, 10)) << run.output();
    EXPECT_TRUE(run.running()) << run.output();
    EXPECT_EQ(countOf(run.output(), "take capture"), 1u) << run.output();
    EXPECT_EQ(pngCount(dir.path() + "/data"), 1u);
    ProgramRun::xdotool("key Escape");
    EXPECT_EQ(run.waitForExit(), 0) << run.output();
  }
}

// Nobody focuses the window here: it takes the keyboard itself when it shows.
TEST(KeysWithoutWindowManager, ShortcutsWorkWithThePointerOverThePictureAndNoFocusGiven) {
  focusPointerRoot();
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", "videotestsrc pattern=smpte is-live=true"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  pointAtPicture(window);
  EXPECT_TRUE(waitUntil([&] { return focusedWindow() == window + "\n"; }, 10));
  const std::string shot = dir.path() + "/shot.png";

  ASSERT_EQ(markerRow(window, shot), -1) << "the preview starts hidden";
  ProgramRun::xdotool("key ctrl+2");
  int middle = -1;
  EXPECT_TRUE(waitUntil([&] { return (middle = markerRow(window, shot)) >= 0; }, 10))
      << run.output();
  // Twice the same: the scan line stays in the middle of the camera frame.
  EXPECT_EQ(markerRow(window, shot), middle);

  ProgramRun::xdotool("key ctrl+3");
  EXPECT_TRUE(waitUntil(
      [&] {
        const int row = markerRow(window, shot);
        return row >= 0 && row != middle;
      },
      10))
      << "the travelling line leaves the middle row\n"
      << run.output();

  ProgramRun::xdotool("key ctrl+s");
  EXPECT_TRUE(waitUntil([&] { return pngCount(dir.path() + "/data") == 1; }, 10)) << run.output();
  EXPECT_TRUE(run.running());
  ProgramRun::xdotool("key Escape");
  EXPECT_EQ(run.waitForExit(), 0) << run.output();
}

// Escape closes an open menu; the next one quits, however the menu was opened.
TEST(KeysWithoutWindowManager, TheFirstEscapeAfterAMenuClosedQuits) {
  const struct {
    const char* how;
    std::function<void(const std::string& window)> open;
  } openings[] = {
      {"clicked",
       [](const std::string& window) {
         ProgramRun::xdotool("mousemove --sync --window " + window + " 30 8 click 1");
       }},
      {"by its key", [](const std::string&) { ProgramRun::xdotool("key alt+c"); }},
  };
  // The menu's popup is a window of its own.
  const auto shown = [] {
    return countOf(ProgramRun::xdotool("search --onlyvisible --classname ."), "\n");
  };
  for (const auto& opening : openings) {
    SCOPED_TRACE(opening.how);
    TempDir dir;
    ProgramRun run(dir.path(), {"--source", "videotestsrc is-live=true"});
    const std::string window = run.waitForWindow();
    ASSERT_FALSE(window.empty()) << run.output();
    ASSERT_TRUE(waitUntil([&] { return focusedWindow() == window + "\n"; }, 10));
    const size_t before = shown();
    opening.open(window);
    ASSERT_TRUE(waitUntil([&] { return shown() > before; }, 10)) << "no menu opened";
    ProgramRun::xdotool("key Escape");
    ASSERT_TRUE(waitUntil([&] { return shown() == before; }, 10)) << "the menu stayed open";
    EXPECT_TRUE(run.running()) << "the Escape that closed the menu quit";
    ProgramRun::xdotool("key Escape");
    EXPECT_EQ(run.waitForExit(10), 0) << run.output();
  }
}
