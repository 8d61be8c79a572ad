// The real program driven from the keyboard with xdotool through the display's own keymap:
// snapshots by hand and on wrap, the settings dialog, full screen. Nobody gives the window
// the keyboard (the display has no window manager): it takes it itself.
#include <gtest/gtest.h>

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

std::vector<std::string> pngsIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".png") names.push_back(e.path().string());
  return names;
}

bool waitForPngs(const std::string& folder, size_t count, double seconds) {
  return waitUntil([&] { return pngsIn(folder).size() >= count; }, seconds);
}

// Waits until the window has the keyboard, which it takes when it shows.
bool waitForKeyboard(const std::string& window) {
  return waitUntil([&] { return ProgramRun::xdotool("getwindowfocus") == window + "\n"; }, 10);
}

// The first line of xdotool's answer to a search, empty when nothing matched.
std::string firstWindow(const std::string& search) {
  const std::string found = ProgramRun::xdotool("search --onlyvisible " + search);
  return found.substr(0, found.find('\n'));
}

std::string geometryOf(const std::string& window) {
  const std::string answer = ProgramRun::xdotool("getwindowgeometry " + window);
  const size_t at = answer.find("Geometry: ");
  return at == std::string::npos ? "" : answer.substr(at + 10, answer.find('\n', at) - at - 10);
}

}  // namespace

TEST(OperatorKeys, CtrlSWritesTheStripAsAPngIntoTheDataFolder) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", "videotestsrc pattern=ball is-live=true"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  ASSERT_TRUE(waitForKeyboard(window));
  ProgramRun::xdotool("key ctrl+s");
  ASSERT_TRUE(waitForPngs(dir.path() + "/data", 1, 10)) << run.output();
  const DecodedPng png = readPng(pngsIn(dir.path() + "/data")[0]);
  EXPECT_TRUE(png.ok);
  EXPECT_EQ(png.width, 640);
  EXPECT_EQ(png.height, 700);
  EXPECT_NE(run.output().find("take capture"), std::string::npos);
  EXPECT_EQ(run.output().find("OF_ERROR"), std::string::npos) << run.output();
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(), 0);
}

TEST(OperatorKeys, AutoSaveWritesOneSnapshotAtTheFirstWrapWithABlackTopRow) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source",
                              "videotestsrc pattern=smpte is-live=true ! capsfilter "
                              "caps=video/x-raw,framerate=60/1"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  ASSERT_TRUE(waitForKeyboard(window));
  ProgramRun::xdotool("key ctrl+1");
  // 700 new frames at no more than one a tick: about 12 s.
  ASSERT_TRUE(waitForPngs(dir.path() + "/data", 1, 60)) << run.output();
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(), 0);
  const std::vector<std::string> files = pngsIn(dir.path() + "/data");
  ASSERT_EQ(files.size(), 1u);
  const DecodedPng png = readPng(files[0]);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.height, 700);
  bool topRowBlack = true, restHasColour = false;
  for (int x = 0; x < 640 * 3; ++x) topRowBlack = topRowBlack && png.rgb[x] == 0;
  for (size_t i = 640 * 3; i < png.rgb.size() && !restHasColour; ++i)
    restHasColour = png.rgb[i] != 0;
  EXPECT_TRUE(topRowBlack);
  EXPECT_TRUE(restHasColour);
}

namespace {

// Strip rows (window rows 20 to 719, sampled at column 340) that are not black.
int stripRowsShown(const std::string& window, const std::string& file) {
  const std::string command = "import -window " + window + " -depth 8 png24:" + file;
  if (std::system(command.c_str()) != 0) return -1;
  const DecodedPng shot = readPng(file);
  if (!shot.ok || shot.height < 720 || shot.width < 660) return -1;
  int rows = 0;
  for (int y = 20; y < 720; ++y) {
    const unsigned char* p = &shot.rgb[(static_cast<size_t>(y) * shot.width + 340) * 3];
    if (p[0] != 0 || p[1] != 0 || p[2] != 0) ++rows;
  }
  return rows;
}

}  // namespace

TEST(OperatorKeys, AScreenshotOfTheRealWindowShowsTheStripGrowing) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", "videotestsrc pattern=white is-live=true"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  int first = 0;
  ASSERT_TRUE(waitUntil(
      [&] { return (first = stripRowsShown(window, dir.path() + "/first.png")) > 0; }, 10));
  EXPECT_TRUE(
      waitUntil([&] { return stripRowsShown(window, dir.path() + "/second.png") > first + 5; }, 10))
      << "the strip grows by a row a frame";
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(), 0);
}

// The scan row keys act only while the preview shows the marker; the row they chose is
// stored by the time the program has ended, however soon Escape follows them.
TEST(OperatorKeys, ScanRowKeysActOnlyWithThePreviewShownAndTheirRowOutlivesAQuickEscape) {
  TempDir dir;
  const std::string config = dir.path() + "/config";
  const std::string preferences = config + "/marbel-rowdrift/marbel-rowdrift.ini";
  const struct {
    const char* folder;
    std::vector<std::string> options;
    const char* stored;  // the scan row line the settings file ends with, or none
  } cases[] = {
      {"/hidden", {}, nullptr}, {"/shown", {"--preview"}, "scanRow=282\n"},  // 240 + 1 + 1 + 40
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::string> args = {"--source", "videotestsrc is-live=true"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProgramRun run(dir.path() + c.folder, args, {"XDG_CONFIG_HOME=" + config});
    const std::string window = run.waitForWindow();
    ASSERT_FALSE(window.empty()) << run.output();
    ASSERT_TRUE(waitForKeyboard(window));
    ProgramRun::xdotool("key Down Down Page_Down Escape");
    EXPECT_EQ(run.waitForExit(), 0) << run.output();
    const std::string stored = readFile(preferences);
    if (c.stored == nullptr) {
      EXPECT_EQ(stored.find("scanRow"), std::string::npos) << stored;
    } else {
      EXPECT_NE(stored.find(c.stored), std::string::npos) << stored;
    }
  }
}

TEST(OperatorKeys, TheSettingsDialogAndFullScreenAnswerTheirKeys) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", "videotestsrc is-live=true"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  ASSERT_TRUE(waitForKeyboard(window));
  const std::string windowed = geometryOf(window);

  ProgramRun::xdotool("key ctrl+comma");
  std::string dialog;
  ASSERT_TRUE(
      waitUntil([&] { return !(dialog = firstWindow("--name 'Camera settings'")).empty(); }, 10))
      << run.output();
  EXPECT_TRUE(waitForKeyboard(dialog)) << "the dialog takes the keyboard";
  ProgramRun::xdotool("key Escape");
  EXPECT_TRUE(waitUntil([&] { return firstWindow("--name 'Camera settings'").empty(); }, 10));
  EXPECT_TRUE(waitForKeyboard(window)) << "the keyboard comes back to the window";
  EXPECT_TRUE(run.running()) << "Escape in the dialog closes only the dialog";

  // The display is 1280 x 1024; without a window manager the window covers it itself.
  for (const char* key : {"ctrl+f", "F11"}) {
    SCOPED_TRACE(key);
    ProgramRun::xdotool(std::string("key ") + key);
    EXPECT_TRUE(waitUntil([&] { return geometryOf(window) == "1280x1024"; }, 10))
        << geometryOf(window);
    ProgramRun::xdotool(std::string("key ") + key);
    EXPECT_TRUE(waitUntil([&] { return geometryOf(window) == windowed; }, 10))
        << geometryOf(window);
  }
  ProgramRun::xdotool("key Escape");
  EXPECT_EQ(run.waitForExit(), 0) << run.output();
}
