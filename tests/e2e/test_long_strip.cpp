// Recording the long strip in the real program: Ctrl+R starts and stops it, the end of the
// program finishes it, --record starts it, and a recording killed with SIGKILL is finished
// at the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

const char* const kSource = "videotestsrc pattern=ball is-live=true";
const size_t kRowBytes = 640 * 3;
const size_t kHeaderBytes = 64;
const double kWait = 30.0;

std::vector<std::string> named(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

size_t rowsIn(const std::string& rowFile) {
  std::error_code ec;
  const auto size = fs::file_size(rowFile, ec);
  return ec || size < kHeaderBytes ? 0 : (size - kHeaderBytes) / kRowBytes;
}

std::string focusedWindow(ProgramRun& run) {
  const std::string window = run.waitForWindow();
  if (!window.empty()) ProgramRun::xdotool("windowfocus --sync " + window);
  return window;
}

}  // namespace

TEST(LongStrip, CtrlRRecordsAndTheEndOfTheProgramFinishesARecordingStillRunning) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  ProgramRun run(dir.path(), {"--source", kSource});
  ASSERT_FALSE(focusedWindow(run).empty()) << run.output();
  ProgramRun::xdotool("key ctrl+r");
  ASSERT_TRUE(waitUntil([&] {
    const auto files = named(data, ".recording-");
    return !files.empty() && rowsIn(files[0]) >= 20;
  }, kWait)) << run.output();
  ProgramRun::xdotool("key ctrl+r");
  ASSERT_TRUE(waitUntil([&] { return named(data, "strip_").size() == 1; }, kWait)) << run.output();
  EXPECT_TRUE(run.running());

  ProgramRun::xdotool("key ctrl+r");
  ASSERT_TRUE(waitUntil([&] {
    const auto files = named(data, ".recording-");
    return !files.empty() && rowsIn(files[0]) >= 20;
  }, kWait)) << run.output();
  ASSERT_TRUE(run.sendSignal(SIGTERM));
  EXPECT_EQ(run.waitForExit(60), 0) << run.output();

  const std::vector<std::string> strips = named(data, "strip_");
  ASSERT_EQ(strips.size(), 2u) << run.output();
  for (const std::string& path : strips) {
    EXPECT_NE(path.find("_long.png"), std::string::npos) << path;
    const DecodedPng png = readPng(path);
    EXPECT_TRUE(png.ok) << path;
    EXPECT_EQ(png.width, 640);
    EXPECT_GE(png.height, 20) << path;
  }
  EXPECT_TRUE(named(data, ".recording-").empty());
  EXPECT_EQ(run.output().find("OF_ERROR"), std::string::npos) << run.output();
}

TEST(LongStrip, ARecordingKilledMidwayIsFinishedAtTheNextStartWithEveryRowOnDisk) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  std::string early;
  std::string rowFile;
  {
    ProgramRun run(dir.path(), {"--source", kSource});
    ASSERT_FALSE(focusedWindow(run).empty()) << run.output();
    ProgramRun::xdotool("key ctrl+r");
    ASSERT_TRUE(waitUntil([&] {
      const auto files = named(data, ".recording-");
      if (!files.empty()) rowFile = files[0];
      return !rowFile.empty() && rowsIn(rowFile) >= 30;
    }, kWait)) << run.output();
    // The rows on disk now are more than a second old when the kill comes: at 30 frames a
    // second, 45 more rows take longer than that.
    early = readFile(rowFile);
    const size_t rowsEarly = (early.size() - kHeaderBytes) / kRowBytes;
    ASSERT_TRUE(waitUntil([&] { return rowsIn(rowFile) >= rowsEarly + 45; }, kWait)) << run.output();
    ASSERT_TRUE(run.sendSignal(SIGKILL));
    EXPECT_EQ(run.waitForExit(), -1);
  }
  const size_t rowsAtKill = rowsIn(rowFile);
  const size_t rowsEarly = (early.size() - kHeaderBytes) / kRowBytes;
  ASSERT_GE(rowsAtKill, rowsEarly + 45);
  EXPECT_TRUE(named(data, "strip_").empty());

  ProgramRun next(dir.path(), {"--source", kSource}, {}, false);
  ASSERT_TRUE(next.waitForOutput("_long.png (", 60)) << next.output();
  const std::vector<std::string> strips = named(data, "strip_");
  ASSERT_EQ(strips.size(), 1u);
  const std::string name = fs::path(strips[0]).filename().string();
  EXPECT_EQ(countOf(next.output(), "Recovered " + name + " (" + std::to_string(rowsAtKill) + " rows)\n"), 1u)
      << next.output();
  EXPECT_FALSE(fs::exists(rowFile));

  const DecodedPng png = readPng(strips[0]);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(static_cast<size_t>(png.height), rowsAtKill);
  // Every row written before the last second is there, unchanged and in its place.
  EXPECT_TRUE(std::equal(early.begin() + kHeaderBytes,
                         early.begin() + kHeaderBytes + rowsEarly * kRowBytes, png.rgb.begin()));
  ASSERT_TRUE(next.sendSignal(SIGTERM));
  EXPECT_EQ(next.waitForExit(), 0) << next.output();
  EXPECT_EQ(next.output().find("OF_ERROR"), std::string::npos) << next.output();
}

TEST(LongStrip, TheRecordOptionStartsRecordingAndEscapeFinishesIt) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  ProgramRun run(dir.path(), {"--source", kSource, "--record"});
  const std::string window = focusedWindow(run);
  ASSERT_FALSE(window.empty()) << run.output();
  ASSERT_TRUE(waitUntil([&] {
    const auto files = named(data, ".recording-");
    return !files.empty() && rowsIn(files[0]) >= 20;
  }, kWait)) << run.output();
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(60), 0) << run.output();
  const std::vector<std::string> strips = named(data, "strip_");
  ASSERT_EQ(strips.size(), 1u) << run.output();
  const DecodedPng png = readPng(strips[0]);
  EXPECT_TRUE(png.ok);
  EXPECT_EQ(png.width, 640);
  EXPECT_GE(png.height, 20);
  EXPECT_TRUE(named(data, ".recording-").empty());
  EXPECT_EQ(run.output().find("OF_ERROR"), std::string::npos) << run.output();
}
