#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CutShortClip.h"
#include "base/LogRepeatFolder.h"
#include "RedirectedStderr.h"
#include "TestSupport.h"
#include "capture/GLibLogRouter.h"
#include "capture/GstRuntime.h"
#include "ofLog.h"
#include "ofVideoGrabber.h"

namespace {

const bool configHomeReady = (useTemporaryConfigHome(), true);

using Clock = std::chrono::steady_clock;

// One step of a folder's input: a line at a time in seconds, or a flush when text is null.
struct Step {
  int seconds;
  int level;
  const char* text;
};

struct FoldCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> said;  // level prefix and text of each line said
};

std::vector<std::string> runFolder(const std::vector<Step>& steps) {
  std::vector<std::string> said;
  Clock::time_point now{};
  LogRepeatFolder folder(
      [&](int level, const std::string& text) { said.push_back(ofLogPrefix(level) + text); },
      [&] { return now; });
  for (const Step& step : steps) {
    now = Clock::time_point{} + std::chrono::seconds(step.seconds);
    if (step.text == nullptr) {
      folder.flush();
    } else {
      folder.add(step.level, step.text);
    }
  }
  return said;
}

constexpr int E = OF_LOG_ERROR;
constexpr int W = OF_LOG_WARNING;

const FoldCase kFoldCases[] = {
    {"distinct lines all said", {{0, E, "a"}, {0, E, "b"}, {0, W, "b"}, {0, E, "a"}},
     {"OF_ERROR: a", "OF_ERROR: b", "OF_WARNING: b", "OF_ERROR: a"}},
    {"repeats counted when another line comes",
     {{0, E, "a"}, {1, E, "a"}, {2, E, "a"}, {3, E, "a"}, {4, E, "a"}, {5, W, "b"}},
     {"OF_ERROR: a", "OF_ERROR: a (repeated 4 times)", "OF_WARNING: b"}},
    {"one repeat", {{0, E, "a"}, {0, E, "a"}, {0, E, "b"}},
     {"OF_ERROR: a", "OF_ERROR: a (repeated 1 time)", "OF_ERROR: b"}},
    {"flush says the count, and the next line in full",
     {{0, E, "a"}, {0, E, "a"}, {0, E, "a"}, {0, 0, nullptr}, {0, 0, nullptr}, {0, E, "a"}},
     {"OF_ERROR: a", "OF_ERROR: a (repeated 2 times)", "OF_ERROR: a"}},
    {"flush without repeats says nothing", {{0, E, "a"}, {0, 0, nullptr}}, {"OF_ERROR: a"}},
    {"a run lasting minutes is said once a minute",
     {{0, E, "a"}, {30, E, "a"}, {59, E, "a"}, {60, E, "a"}, {61, E, "a"}, {119, E, "a"},
      {120, E, "a"}, {125, E, "a"}, {126, W, "b"}},
     {"OF_ERROR: a", "OF_ERROR: a (repeated 3 times)", "OF_ERROR: a (repeated 3 times)",
      "OF_ERROR: a (repeated 1 time)", "OF_WARNING: b"}},
    {"a quiet minute between two lines says the count at once",
     {{0, E, "a"}, {1, E, "a"}, {200, E, "a"}}, {"OF_ERROR: a", "OF_ERROR: a (repeated 2 times)"}},
};

TEST(LogRepeatFolder, SaysEachLineOnceAndCountsItsRepeats) {
  for (const FoldCase& c : kFoldCases) {
    EXPECT_EQ(runFolder(c.steps), c.said) << c.name;
  }
}

TEST(LogRepeatFolder, CountsEveryRepeatFromManyThreads) {
  std::vector<std::string> said;
  LogRepeatFolder folder([&](int, const std::string& text) { said.push_back(text); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) folder.add(E, "same");
    });
  }
  for (std::thread& thread : threads) thread.join();
  folder.flush();
  EXPECT_EQ(said, (std::vector<std::string>{"same", "same (repeated 19999 times)"}));
}

class GLibLogRouting : public ::testing::Test {
protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(GstRuntime::initialise(reason)) << reason;
    GLibLogRouter::flush();
  }
};

// GStreamer's own check of a zero denominator: the line a damaged file raised once per frame.
void raiseDenominatorCritical() { gst_util_uint64_scale(1, 1, 0); }

const std::string kDenominatorLine =
    "OF_ERROR: GStreamer: _gst_util_uint64_scale: assertion 'denom != 0' failed";

TEST_F(GLibLogRouting, GStreamerCriticalsFromManyThreadsBecomeOneLineAndACount) {
  CapturedStdout out;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 250; ++i) raiseDenominatorCritical();
    });
  }
  for (std::thread& thread : threads) thread.join();
  g_log("GLib-GObject", G_LOG_LEVEL_WARNING, "something else");
  GLibLogRouter::flush();
  EXPECT_EQ(out.finish(), kDenominatorLine + "\n" + kDenominatorLine +
                              " (repeated 999 times)\n"
                              "OF_WARNING: GLib-GObject: something else\n");
}

TEST_F(GLibLogRouting, LevelsMapToTheKitsAndLinesBelowTheThresholdNeitherShowNorSplitARun) {
  CapturedStdout out;
  g_log("mr-test", G_LOG_LEVEL_CRITICAL, "critical %d\n", 1);
  g_log("mr-test", G_LOG_LEVEL_MESSAGE, "a message, below the warning threshold");
  g_log("mr-test", G_LOG_LEVEL_CRITICAL, "critical %d\n", 1);
  g_log("mr-test", G_LOG_LEVEL_WARNING, "warning");
  g_log(nullptr, G_LOG_LEVEL_WARNING, "from no domain");
  g_log("mr-test", G_LOG_LEVEL_DEBUG, "debug stays with GLib");
  GLibLogRouter::flush();
  EXPECT_EQ(out.finish(),
            "OF_ERROR: mr-test: critical 1\n"
            "OF_ERROR: mr-test: critical 1 (repeated 1 time)\n"
            "OF_WARNING: mr-test: warning\n"
            "OF_WARNING: GLib log: from no domain\n");
}

// A thread that keeps its own lines for later still shows a library's lines at once.
TEST_F(GLibLogRouting, ACollectingThreadKeepsOnlyItsOwnLines) {
  CapturedStdout out;
  std::string kept;
  std::thread worker([&] {
    ofLogCollector collector;
    raiseDenominatorCritical();
    ofLog(OF_LOG_ERROR, "worker: its own line");
    kept = collector.take();
  });
  worker.join();
  EXPECT_EQ(kept, "OF_ERROR: worker: its own line\n");
  EXPECT_EQ(out.finish(), kDenominatorLine + "\n");
}

TEST_F(GLibLogRouting, ATruncatedVideoFileLoopsWithAtMostAFewLines) {
  TempDir dir;
  const std::string clip = dir.path() + "/cut.webm";
  ASSERT_TRUE(makeCutShortClip(clip));
  ofVideoGrabber grabber;
  ofVideoGrabber::setSourceOverride(clip);
  {
    CapturedStdout opening;
    grabber.initGrabber(640, 480, false);
    ASSERT_TRUE(grabber.bGrabberInited) << opening.finish();
  }

  // The part left holds some 26 frames at 20 fps: six seconds play it through several times.
  CapturedStdout out;
  int frames = 0;
  {
    RedirectedStderr both(1);  // lines that bypass the kit's log count too
    const auto end = Clock::now() + std::chrono::seconds(6);
    while (Clock::now() < end) {
      grabber.grabFrame();
      if (grabber.isFrameNew()) ++frames;
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    GLibLogRouter::flush();
  }
  const std::string printed = out.finish();
  ofVideoGrabber::setSourceOverride("");
  EXPECT_LE(countOf(printed, "\n"), 3u) << printed;
  EXPECT_TRUE(grabber.bGrabberInited) << printed;
  EXPECT_GT(frames, 30) << "the clip should have started over";
}

}  // namespace
