// The real program on X servers of its own with screens of known sizes: on a laptop's
// 1366 x 768 the whole window, status line and all, lies on the screen, the strip still shown
// 1:1 with less black below it; on a smaller one it is shrunk to fit; where the screen has
// room the view keeps its 680 x 820.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ProgramRun.h"
#include "TestSupport.h"
#include "WindowPixels.h"
#include "XvfbScreen.h"

namespace {

const std::string kWhite = "videotestsrc pattern=white is-live=true";
// The view takes the window's left columns; the panel is right of it.
const int kViewWidth = 680;
// Where the strip lies in the view, and its columns. The first frame writes its row 1: row 0
// is written at the wrap.
const int kStripTop = 20;
const int kFirstRowWritten = kStripTop + 1;
const int kStripLeft = 20;
const int kStripRight = 659;
// The status line sits in the panel's bottom rows.
const int kFootRows = 40;

int channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }
int grey(uint32_t pixel) {
  return (channel(pixel, 16) + channel(pixel, 8) + channel(pixel, 0)) / 3;
}
bool isBlack(uint32_t pixel) { return pixel == 0; }
bool isWhite(uint32_t pixel) {
  return channel(pixel, 16) > 240 && channel(pixel, 8) > 240 && channel(pixel, 0) > 240;
}

// The window row where the view begins, below the light menu bar; -1 before it is drawn.
int viewTop(const WindowShot& shot) {
  for (int y = 0; y < shot.height; ++y)
    if (isBlack(shot.at(5, y))) return y > 0 ? y : -1;
  return -1;
}

// The panel's foot shows text: mostly its light background, and letters. The panel begins
// where the black view ends.
bool footShowsText(const WindowShot& shot) {
  const int above = shot.height - kFootRows - 1;
  int left = shot.width;
  while (left > 0 && !isBlack(shot.at(left - 1, above))) --left;
  int light = 0, ink = 0, all = 0;
  for (int y = shot.height - kFootRows; y < shot.height; ++y)
    for (int x = left; x < shot.width; ++x) {
      const int g = grey(shot.at(x, y));
      light += g >= 200;
      ink += g < 128;
      ++all;
    }
  return all > 0 && light * 2 > all && ink > 20;
}

std::string placeOf(const WindowShot& shot) {
  return std::to_string(shot.width) + "x" + std::to_string(shot.height) + " at " +
         std::to_string(shot.x) + "," + std::to_string(shot.y) + " on " +
         std::to_string(shot.screenWidth) + "x" + std::to_string(shot.screenHeight);
}

}  // namespace

TEST(ScreenFit, TheWholeWindowIsOnTheScreenAndTheStripShownOneToOneWhereItFits) {
  enum class Fit { Roomy, Shorter, Shrunk };
  const struct {
    int width;
    int height;
    Fit fit;
  } screens[] = {{1920, 1080, Fit::Roomy}, {1366, 768, Fit::Shorter}, {1024, 600, Fit::Shrunk}};
  for (const auto& s : screens) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    XvfbScreen screen(s.width, s.height);
    ASSERT_TRUE(screen.ready()) << screen.failure();
    TempDir dir;
    const std::string stats = dir.path() + "/stats";
    ProgramRun run(dir.path(), {"--source", kWhite}, {"MARBEL_ROWDRIFT_STATS=" + stats});
    const std::string window = run.waitForWindow();
    ASSERT_FALSE(window.empty()) << run.output();
    WindowShot shot;
    int top = -1;
    // Drawn once the first row written shows.
    const bool drawn = waitUntil(
        [&] {
          shot = shootWindow(window);
          if (!shot.onScreen() || shot.pixels.empty()) return false;
          top = viewTop(shot);
          return top > 0 && isWhite(shot.at(kViewWidth / 4, top + kStripTop + 2));
        },
        20);
    ASSERT_TRUE(shot.onScreen()) << placeOf(shot);
    ASSERT_TRUE(drawn) << placeOf(shot) << "\n" << run.output();
    EXPECT_TRUE(footShowsText(shot)) << "no status line at the window's foot";

    const int viewHeight = shot.height - top;
    if (s.fit == Fit::Roomy) {
      EXPECT_EQ(viewHeight, 820);
    }
    if (s.fit == Fit::Shorter) {
      EXPECT_LT(viewHeight, 820);
      EXPECT_GE(viewHeight, kStripTop + 700 + 20) << "the strip whole, with a margin below";
    }
    if (s.fit != Fit::Shrunk) {
      // 1:1: the first row written at view row 21, over window columns 20 to 659 exactly.
      const int row = top + kFirstRowWritten;
      EXPECT_TRUE(isBlack(shot.at(kViewWidth / 2, top + kStripTop - 1)));
      EXPECT_TRUE(isBlack(shot.at(kStripLeft - 1, row)));
      EXPECT_TRUE(isWhite(shot.at(kStripLeft, row)));
      EXPECT_TRUE(isWhite(shot.at(kStripRight, row)));
      EXPECT_TRUE(isBlack(shot.at(kStripRight + 1, row)));
      // The view is 680 wide down to the window's foot.
      EXPECT_TRUE(isBlack(shot.at(kViewWidth - 1, shot.height - 1)));
      EXPECT_FALSE(isBlack(shot.at(kViewWidth, shot.height - 1)));
    }

    ProgramRun::xdotool("key --window " + window + " Escape");
    EXPECT_EQ(run.waitForExit(), 0) << run.output();
    const std::string status = lastStatus(stats);
    if (s.fit == Fit::Shrunk) {
      EXPECT_EQ(status.rfind("Strip shown at ", 0), 0u) << status;
    } else {
      EXPECT_EQ(status, "Camera: " + kWhite) << "nothing was shrunk to fit";
    }
  }
}
