// The real program tells a desktop user what it is doing in its window, not only on standard
// output. What the label says is checked in-process (tests/gui/test_status_line.cpp); here the
// real program, run as a user runs it, sets the status (it writes the last one beside its
// counters at exit) and the foot of its control panel shows text that changes with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* const kTestSource = "videotestsrc pattern=ball is-live=true";
// The status line sits at the foot of the panel, below the spacer: nothing else is drawn there.
const int kFootHeight = 80;
// The view takes the window's left columns (its requested width); the panel is right of it.
const int kViewWidth = 680;

// Grey levels of the panel's foot: the columns right of the view, the bottom rows.
std::vector<int> panelFoot(const std::string& windowId) {
  std::vector<int> grey;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return grey;
  const Window window = static_cast<Window>(std::stoul(windowId));
  XWindowAttributes whole{};
  if (XGetWindowAttributes(display, window, &whole) != 0) {
    const int left = kViewWidth;
    const int top = whole.height - kFootHeight;
    if (whole.width > left && top > 0) {
      XImage* image = XGetImage(display, window, left, top, whole.width - left, kFootHeight,
                                AllPlanes, ZPixmap);
      for (int y = 0; image != nullptr && y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
          const unsigned long p = XGetPixel(image, x, y);
          grey.push_back(static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3);
        }
      }
      if (image != nullptr) XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return grey;
}

// Dark pixels on the light panel: the letters.
size_t inkIn(const std::vector<int>& grey) {
  size_t ink = 0;
  for (int g : grey) ink += g < 128 ? 1 : 0;
  return ink;
}

// Text on the panel: mostly its light background, and letters. A window not yet painted
// is black, all "ink".
bool showsText(const std::vector<int>& grey) {
  size_t light = 0;
  for (int g : grey) light += g >= 200 ? 1 : 0;
  return light * 2 > grey.size() && inkIn(grey) > 20;
}

std::vector<std::string> pngsIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  return names;
}

// Runs the program on args until its window has settled, lets act do its part, then ends it
// with Escape; the status it left and the panel's foot before and after act.
struct StatusRun {
  std::string status;
  std::vector<int> footBefore;
  std::vector<int> footAfter;
  std::string output;
  bool ranOn = false;
};

template <class Act>
StatusRun runWith(const std::vector<std::string>& args, Act act) {
  StatusRun result;
  TempDir dir;
  const std::string stats = dir.path() + "/stats";
  ProgramRun run(dir.path(), args, {"MARBEL_ROWDRIFT_STATS=" + stats});
  const std::string window = run.waitForWindow();
  if (window.empty()) {
    result.output = run.output();
    return result;
  }
  // Settled: the status the start left is drawn at the panel's foot.
  waitUntil([&] { return showsText(result.footBefore = panelFoot(window)); }, 20);
  act(run, window);
  result.footAfter = panelFoot(window);
  result.ranOn = run.running();
  ProgramRun::xdotool("key --window " + window + " Escape");
  const int status = run.waitForExit();
  result.output = run.output();
  if (status == 0) result.status = lastStatus(stats);
  return result;
}

void nothing(ProgramRun&, const std::string&) {}

}  // namespace

TEST(StatusLine, SaysInTheWindowWhatOpenedOrWhyNothingDid) {
  const std::string missing = "/nonexistent/folder/My Holiday Video.mp4";
  struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, "No camera found"},
      {{"--source", kTestSource}, std::string("Camera: ") + kTestSource},
      {{"--source", missing}, "Cannot open " + missing + ": no such file: " + missing},
  };
  for (const auto& c : cases) {
    const StatusRun run = runWith(c.args, nothing);
    if (c.args.empty() && run.output.find("device[0]") != std::string::npos)
      continue;  // this machine has a camera
    EXPECT_TRUE(run.ranOn) << c.expected << "\n" << run.output;
    EXPECT_EQ(run.status, c.expected) << run.output;
    EXPECT_TRUE(showsText(run.footBefore)) << c.expected << ": the panel's foot shows no text";
  }
}

TEST(StatusLine, CtrlSPutsTheSnapshotsNameInTheWindow) {
  std::vector<std::string> saved;
  const StatusRun run =
      runWith({"--source", kTestSource}, [&](ProgramRun& program, const std::string& window) {
        const std::string data = program.folder() + "/data";
        const std::vector<int> before = panelFoot(window);
        ProgramRun::xdotool("windowfocus --sync " + window);
        ProgramRun::xdotool("key ctrl+s");
        waitUntil([&] { return !pngsIn(data).empty(); }, 10);
        // The result is reported at the next tick and drawn at the next paint.
        waitUntil(
            [&] {
              const std::vector<int> now = panelFoot(window);
              return now != before && showsText(now);
            },
            10);
        saved = pngsIn(data);
      });
  ASSERT_EQ(saved.size(), 1u) << run.output;
  EXPECT_EQ(run.status, "Saved " + saved[0]) << run.output;
  EXPECT_TRUE(showsText(run.footAfter));
  EXPECT_NE(run.footAfter, run.footBefore) << "the panel's foot did not change with the status";
}
