// Recording the strip as a video in the real program: --record-video and Capture > Record
// video (Ctrl+Shift+R) write a WebM of the strip at the camera's rate that the end of the
// program finishes; a run killed with SIGKILL leaves a video that decodes to its last
// second; --render with a .webm output writes the strip growing, a frame for each frame.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CutShortClip.h"
#include "PngFiles.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "VideoFrames.h"

namespace fs = std::filesystem;

namespace {

const char* const kMovingBars =
    "videotestsrc pattern=smpte horizontal-speed=2 is-live=true ! "
    "video/x-raw,format=RGB,framerate=30/1";
const int kFps = 30;
const size_t kRowBytes = 640 * 3;
const size_t kHeaderBytes = 64;
const double kWait = 30.0;
const int kBlock = 4;
const int kTolerance = 24;

std::vector<std::string> named(const std::string& folder, const std::string& prefix,
                               const std::string& extension) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && e.path().extension() == extension)
      found.push_back(e.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Waits until the folder's one video decodes to at least frames frames.
bool videoHolds(const std::string& data, size_t frames) {
  return waitUntil(
      [&] {
        const auto videos = named(data, "strip_", ".webm");
        return videos.size() == 1 && decodeVideo(videos[0]).times.size() >= frames;
      },
      kWait);
}

std::string focusedWindow(ProgramRun& run) {
  const std::string window = run.waitForWindow();
  if (!window.empty()) ProgramRun::xdotool("windowfocus --sync " + window);
  return window;
}

}  // namespace

// However it ends, the video holds every frame it was handed, of the strip, at 30 frames a
// second, and the program names it as it ends.
TEST(Video, TheEndOfTheProgramFinishesAVideoHowEverItWasStartedOrEnded) {
  const struct {
    const char* name;
    bool option;
    const char* end;
  } cases[] = {
      {"--record-video, then SIGTERM", true, "TERM"},
      {"--record-video, then Escape", true, "Escape"},
      {"Ctrl+Shift+R, then Escape", false, "Escape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string data = dir.path() + "/data";
    std::vector<std::string> args = {"--source", kMovingBars};
    if (c.option) args.push_back("--record-video");
    ProgramRun run(dir.path(), args);
    const std::string window = focusedWindow(run);
    ASSERT_FALSE(window.empty()) << run.output();
    if (!c.option) ProgramRun::xdotool("key ctrl+shift+r");
    ASSERT_TRUE(videoHolds(data, kFps)) << run.output();
    if (std::string(c.end) == "TERM") {
      ASSERT_TRUE(run.sendSignal(SIGTERM));
    } else {
      ProgramRun::xdotool("key --window " + window + " Escape");
    }
    ASSERT_EQ(run.waitForExit(60), 0) << run.output();

    const auto videos = named(data, "strip_", ".webm");
    ASSERT_EQ(videos.size(), 1u);
    const DecodedVideo video = decodeVideo(videos[0]);
    EXPECT_TRUE(video.whole) << video.error;
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 700);
    EXPECT_EQ(video.rateNumerator, kFps);
    EXPECT_EQ(video.rateDenominator, 1);
    const std::string saved = "Saved " + fs::path(videos[0]).filename().string() + " (" +
                              std::to_string(video.times.size()) + " frames";
    EXPECT_EQ(countOf(run.output(), saved), 1u) << run.output();
    EXPECT_EQ(run.output().find("OF_ERROR"), std::string::npos) << run.output();
  }
}

// The video and the long strip take the same frames; the long strip's rows on disk at the
// kill tell how many frames the video had been handed.
TEST(Video, ARunKilledMidwayLeavesAVideoThatDecodesToItsLastSecond) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  std::string rowFile;
  {
    ProgramRun run(dir.path(), {"--source", kMovingBars, "--record", "--record-video"});
    ASSERT_FALSE(focusedWindow(run).empty()) << run.output();
    ASSERT_TRUE(waitUntil(
        [&] {
          const auto files = named(data, ".recording-", ".rows");
          if (!files.empty()) rowFile = files[0];
          std::error_code ec;
          return !rowFile.empty() && fs::file_size(rowFile, ec) >= kHeaderBytes + 150 * kRowBytes;
        },
        kWait))
        << run.output();
    ASSERT_TRUE(run.sendSignal(SIGKILL));
    EXPECT_EQ(run.waitForExit(), -1);
  }
  const long long rows =
      static_cast<long long>((fs::file_size(rowFile) - kHeaderBytes) / kRowBytes);
  const auto videos = named(data, "strip_", ".webm");
  ASSERT_EQ(videos.size(), 1u);
  const DecodedVideo video = decodeVideo(videos[0]);
  ASSERT_TRUE(video.opened) << video.error;
  const long long frames = static_cast<long long>(video.times.size());
  // The row file is written every quarter second: the frames of the last second, and half
  // a second more for a busy machine, are all the video may lack or have beyond it.
  EXPECT_GE(frames, rows - kFps * 3 / 2) << rows << " rows";
  EXPECT_LE(frames, rows + kFps * 3 / 2) << rows << " rows";
  EXPECT_EQ(video.width, 640);
  EXPECT_EQ(video.rateNumerator, kFps);
  // Its frames run on at the camera's rate to the last.
  EXPECT_NEAR(static_cast<double>(video.times.back()) / 1e9, (frames - 1) / double(kFps), 0.5);
}

// Each frame of the video is the strip after that frame: black, then the rendered picture's
// lines from strip line 1 on (the strip moves on before each frame's line).
TEST(Video, ARenderToAWebmIsTheStripGrowingAFrameForEachFrame) {
  TempDir dir;
  const std::string clip = dir.path() + "/bars.webm";
  ASSERT_TRUE(
      encodeClip("videotestsrc num-buffers=45 pattern=smpte horizontal-speed=3 ! "
                 "video/x-raw,width=320,height=240,framerate=15/1 ! vp8enc deadline=1 "
                 "target-bitrate=4000000 ! webmmux ! filesink name=out",
                 clip));
  const struct {
    const char* slit;
    int width, height;
  } cases[] = {{"row", 320, 700}, {"column", 700, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slit);
    const std::string folder = dir.path() + "/" + c.slit;
    fs::create_directories(folder);
    const std::string png = folder + "/lines.png";
    const std::string webm = folder + "/strip.webm";
    for (const std::string& out : {png, webm}) {
      ProgramRun run(folder, {"--render", clip, "--slit", c.slit, "--output", out, "--quiet"});
      ASSERT_EQ(run.waitForExit(60), 0) << run.output();
    }
    const DecodedPng lines = readPng(png);
    ASSERT_TRUE(lines.ok);
    const DecodedVideo video = decodeVideo(webm, kBlock);
    ASSERT_TRUE(video.whole) << video.error;
    EXPECT_EQ(video.width, c.width);
    EXPECT_EQ(video.height, c.height);
    EXPECT_EQ(video.rateNumerator, 15);
    ASSERT_EQ(video.times.size(), 45u);
    const bool columns = std::string(c.slit) == "column";
    std::vector<unsigned char> strip(static_cast<size_t>(c.width) * c.height * 3, 0);
    for (int frame = 0; frame < 45; ++frame) {
      // The frame's line of the rendered picture, at strip line frame + 1.
      const int length = columns ? c.height : c.width;
      for (int i = 0; i < length; ++i) {
        const size_t from = columns ? (static_cast<size_t>(i) * lines.width + frame) * 3
                                    : (static_cast<size_t>(frame) * lines.width + i) * 3;
        const size_t to = columns ? (static_cast<size_t>(i) * c.width + frame + 1) * 3
                                  : (static_cast<size_t>(frame + 1) * c.width + i) * 3;
        std::copy(lines.rgb.begin() + from, lines.rgb.begin() + from + 3, strip.begin() + to);
      }
      EXPECT_LE(largestDifference(video.blocks[frame],
                                  blockMeans(strip.data(), c.width, c.height, kBlock)),
                kTolerance)
          << "frame " << frame;
    }
    EXPECT_TRUE(named(folder, ".", "").empty()) << "no temporary left";
  }
  // A video has no CSV of times: a file under the name a picture's CSV would take is no
  // reason to refuse it.
  const std::string webm = dir.path() + "/row/timed.webm";
  std::ofstream(webm + ".csv") << "someone's\n";
  ProgramRun run(dir.path() + "/row",
                 {"--render", clip, "--output", webm, "--line-times", "--quiet"});
  EXPECT_EQ(run.waitForExit(60), 0) << run.output();
  EXPECT_TRUE(fs::exists(webm));
}
