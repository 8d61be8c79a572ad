#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "CutShortClip.h"
#include "SourceGate.h"
#include "TestSupport.h"
#include "ofStatusLine.h"
#include "ofVideoGrabber.h"

// Sources that are slow, pause or come back, through the real pipeline: each is judged
// against its own pace, and the command line's source is opened again once it was lost.

namespace {

const bool configHomeReady = (useTemporaryConfigHome(), true);

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What a run of ticks saw: when each new frame came, whether the grabber ever went inactive,
// and what was printed.
struct Watched {
  std::vector<Clock::time_point> frames;
  bool everInactive = false;
  std::string printed;
};

// Calls grabFrame at about 60 Hz, as the frame tick does, for `length` or until `enough`
// new frames came.
Watched watch(ofVideoGrabber& grabber, Clock::duration length, size_t enough = SIZE_MAX) {
  Watched seen;
  CapturedStdout out;
  const auto end = Clock::now() + length;
  while (Clock::now() < end && seen.frames.size() < enough) {
    grabber.grabFrame();
    if (grabber.isFrameNew()) seen.frames.push_back(Clock::now());
    if (!grabber.bGrabberInited) seen.everInactive = true;
    std::this_thread::sleep_for(milliseconds(16));
  }
  seen.printed = out.finish();
  return seen;
}

// Polls the grabber as the tick does until it gives its source up or the deadline passes.
void grabUntilLost(ofVideoGrabber& grabber, Clock::time_point deadline) {
  while (grabber.bGrabberInited && Clock::now() < deadline) {
    grabber.grabFrame();
    std::this_thread::sleep_for(milliseconds(16));
  }
}

double secondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

class CaptureRecoveryTest : public ::testing::Test {
protected:
  void TearDown() override { ofVideoGrabber::setSourceOverride(""); }

  ::testing::AssertionResult opens(ofVideoGrabber& grabber, const std::string& source) {
    ofVideoGrabber::setSourceOverride(source);
    CapturedStdout out;
    grabber.initGrabber(64, 48, false);
    std::string printed = out.finish();
    if (grabber.bGrabberInited) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << source << " did not open:\n" << printed;
  }
};

TEST_F(CaptureRecoveryTest, ASourceAtOneFrameInFiveSecondsKeepsGivingFrames) {
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, "videotestsrc is-live=true pattern=ball ! video/x-raw,framerate=1/5"));
  Watched seen = watch(grabber, milliseconds(21500));
  EXPECT_FALSE(seen.everInactive) << seen.printed;
  EXPECT_EQ(seen.printed, "") << "nothing is said of a source keeping its own pace";
  ASSERT_GE(seen.frames.size(), 4u) << "frames every 5 s for 21 s";
  for (size_t i = 1; i < seen.frames.size(); ++i) {
    const double gap = secondsBetween(seen.frames[i - 1], seen.frames[i]);
    EXPECT_GT(gap, 4.0) << "frame " << i;
    EXPECT_LT(gap, 6.0) << "frame " << i;
  }
}

// A slow source that stops sending is judged by its own pace: three of its 5 s intervals
// from its last frame, not the 3 s a fast one gets, nor two intervals.
TEST_F(CaptureRecoveryTest, ASourceAtOneFrameInFiveSecondsIsLostFifteenSecondsAfterItsLastFrame) {
  SourceGate gate("gate", 1);
  const std::string source =
      "videotestsrc is-live=true pattern=ball ! video/x-raw,framerate=1/5 ! identity name=gate";
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, source));
  Watched first = watch(grabber, seconds(10), 1);
  ASSERT_EQ(first.frames.size(), 1u) << first.printed;
  const Clock::time_point lastFrame = first.frames[0];

  CapturedStdout out;
  grabUntilLost(grabber, lastFrame + seconds(25));
  const double silent = secondsBetween(lastFrame, Clock::now());
  const std::string printed = out.finish();
  ASSERT_FALSE(grabber.bGrabberInited) << "not lost after " << silent << " s";
  EXPECT_GT(silent, 14.5) << "lost too early";
  EXPECT_LT(silent, 20.0) << "lost too late";
  EXPECT_EQ(gate.passed(), 1);
  EXPECT_EQ(printed,
            "OF_ERROR: ofVideoGrabber: " + source + "-pipeline: no frame for 15 seconds\n");
}

// The command line's source, once lost, is tried again every 2 s for as long as it stays
// away, and quietly: here a file it reads from was removed.
TEST_F(CaptureRecoveryTest, ASourceThatStaysAwayIsTriedEveryTwoSecondsNotEveryTick) {
  TempDir dir;
  const std::string frames = dir.path() + "/frames.rgb";
  ASSERT_TRUE(writeFile(frames, std::string(64 * 48 * 3 * 20, '\x80')));
  // Fails after a few frames: lost, to be tried again.
  const std::string source = "filesrc location=" + frames +
                             " ! rawvideoparse width=64 height=48 format=rgb framerate=10/1"
                             " ! identity name=gate error-after=3";
  SourceGate starts("gate");
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, source));
  ASSERT_EQ(std::remove(frames.c_str()), 0);
  ASSERT_EQ(starts.made(), 1);

  CapturedStdout out;
  grabUntilLost(grabber, Clock::now() + seconds(10));
  ASSERT_FALSE(grabber.bGrabberInited) << "the stream did not fail";
  ASSERT_EQ(linesStartingWith(out.finish(), "OF_ERROR: ").size(), 1u);

  Watched away = watch(grabber, milliseconds(5500));
  EXPECT_TRUE(away.frames.empty());
  EXPECT_EQ(away.printed, "") << "the attempts say nothing";
  // At about 2 s and 4 s after the loss.
  const int attempts = starts.made() - 1;
  EXPECT_GE(attempts, 2);
  EXPECT_LE(attempts, 3);
}

// identity fails the stream after a few frames, as a source does whose cable is pulled;
// the pipeline made again works for as long again.
TEST_F(CaptureRecoveryTest, TheCommandLineSourceComesBackAfterAnError) {
  const std::string source = "videotestsrc is-live=true pattern=ball ! identity error-after=15";
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, source));
  CapturedStdout out;
  grabUntilLost(grabber, Clock::now() + seconds(10));
  ASSERT_FALSE(grabber.bGrabberInited) << "the stream did not fail";
  const auto lostAt = Clock::now();
  std::string printed = out.finish();
  ASSERT_EQ(linesStartingWith(printed, "OF_ERROR: ").size(), 1u) << printed;

  Watched back = watch(grabber, seconds(10), 1);
  ASSERT_EQ(back.frames.size(), 1u) << "no frame came after the loss:\n" << back.printed;
  const double after = secondsBetween(lostAt, back.frames[0]);
  EXPECT_GT(after, 1.5) << "tried again every 2 s, not at once";
  EXPECT_LT(after, 5.0);
  EXPECT_TRUE(grabber.bGrabberInited);
  EXPECT_EQ(grabber.getCameraId(), ofVideoGrabber::kSourceOverrideId);
  EXPECT_EQ(back.printed, "OF_WARNING: ofVideoGrabber: " + source + ": back\n")
      << "one line when it comes back, none for the attempts";
  EXPECT_EQ(ofGetStatusText(), "Camera: " + source);
}

TEST_F(CaptureRecoveryTest, AClipWithATwelveSecondGapPlaysThroughAndLoops) {
  gst_init(nullptr, nullptr);
  TempDir dir;
  const std::string clip = dir.path() + "/gap.webm";
  // Two frames, at 0 s and 12 s, in a stream that announces no frame rate.
  ASSERT_TRUE(
      encodeClip("videotestsrc num-buffers=2 pattern=ball"
                 " ! video/x-raw,width=64,height=48,framerate=1/12 ! vp8enc"
                 " ! capssetter caps=\"video/x-vp8,framerate=(fraction)0/1\""
                 " ! webmmux ! filesink name=out",
                 clip));
  ofVideoGrabber grabber;
  ASSERT_TRUE(opens(grabber, clip));
  // The first frame, the one 12 s later, then the first again once it looped.
  Watched seen = watch(grabber, seconds(40), 3);
  EXPECT_FALSE(seen.everInactive) << seen.printed;
  EXPECT_EQ(seen.printed, "");
  ASSERT_EQ(seen.frames.size(), 3u);
  const double gap = secondsBetween(seen.frames[0], seen.frames[1]);
  EXPECT_GT(gap, 10.0);
  EXPECT_LT(gap, 14.0);
}

}  // namespace
