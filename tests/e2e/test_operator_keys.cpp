// The real program driven from the keyboard with xdotool: snapshots by hand and on wrap.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pngsIn(folder).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pngsIn(folder).size() >= count;
}

// Gives the window the keyboard, as a click into it would.
void focus(const std::string& window) { ProgramRun::xdotool("windowfocus --sync " + window); }

}  // namespace

TEST(OperatorKeys, CtrlSWritesTheStripAsAPngIntoTheDataFolder) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", "videotestsrc pattern=ball is-live=true"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  focus(window);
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
  ProgramRun run(dir.path(),
                 {"--source", "videotestsrc pattern=smpte is-live=true ! capsfilter "
                              "caps=video/x-raw,framerate=60/1"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  focus(window);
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
  for (size_t i = 640 * 3; i < png.rgb.size() && !restHasColour; ++i) restHasColour = png.rgb[i] != 0;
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
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const int first = stripRowsShown(window, dir.path() + "/first.png");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const int second = stripRowsShown(window, dir.path() + "/second.png");
  EXPECT_GT(first, 0);
  EXPECT_GT(second, first + 5) << "the strip grows by a row a frame";
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(), 0);
}
