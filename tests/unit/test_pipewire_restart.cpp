// The grabber on a camera of a real, private PipeWire (tests/support/PipeWireSession.h)
// whose daemons are restarted under it, as a desktop update or a crash of the daemon does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PipeWireSession.h"
#include "TestSupport.h"
#include "camerasettings/PreferencesStore.h"
#include "ofStatusLine.h"
#include "ofVideoGrabber.h"

namespace {

const bool configHomeReady = (useTemporaryConfigHome(), true);

const char* const kBench = "Bench camera";
const char* const kLater = "Later camera";

using Clock = std::chrono::steady_clock;

// Calls grabFrame as the frame tick does, and keeps the longest call: the tick runs on the
// main thread, which must never wait on a daemon.
class Ticker {
public:
  explicit Ticker(ofVideoGrabber& camera) : grabber(camera) {}

  // Ticks until done() holds or seconds have passed; whether it held.
  template <class Done>
  bool until(Done done, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      const auto start = Clock::now();
      grabber.grabFrame();
      longest = std::max(longest, Clock::now() - start);
      if (grabber.isFrameNew()) ++frames;
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  int frames = 0;
  Clock::duration longest{};

private:
  ofVideoGrabber& grabber;
};

long milliseconds(Clock::duration span) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

int listed(const ofVideoGrabber& grabber, const std::string& name) {
  const std::vector<CameraChoice> cameras = grabber.getCameras();
  return static_cast<int>(std::count_if(cameras.begin(), cameras.end(),
                                        [&](const CameraChoice& c) { return c.name == name; }));
}

class PipeWireRestartTest : public ::testing::Test {
protected:
  void SetUp() override {
    ofVideoGrabber::setSourceOverride("");
    PreferencesStore().writeCameraChoice("");
    ofSetStatusListener([this](const std::string& text) { statuses.push_back(text); });
  }
  void TearDown() override { ofSetStatusListener({}); }

  // The status texts set since the index given, joined for a failure's message.
  std::string saidSince(size_t from) const {
    std::string text;
    for (size_t i = from; i < statuses.size(); ++i) text += "\"" + statuses[i] + "\" ";
    return text;
  }

  std::vector<std::string> statuses;
};

TEST_F(PipeWireRestartTest, TheCameraComesBackAndTheListFollowsTheNewDaemon) {
  PipeWireSession session;
  ASSERT_TRUE(session.ready()) << session.failure();
  session.enter();
  ASSERT_TRUE(session.plug(kBench, "red")) << session.log();
  ofVideoGrabber grabber;
  ASSERT_TRUE(grabber.initGrabber(160, 120, false));
  Ticker ticker(grabber);
  ASSERT_TRUE(ticker.until([&] { return ticker.frames >= 5; }, 10)) << session.log();

  const size_t before = statuses.size();
  ASSERT_TRUE(session.restart()) << session.log();
  EXPECT_TRUE(ticker.until([&] { return ofGetStatusText() == "Camera disconnected"; }, 10))
      << "the daemon going away is said as a camera pulled out: " << saidSince(before);
  EXPECT_EQ(listed(grabber, kBench), 0) << "the old daemon's camera is no longer offered";

  ASSERT_TRUE(session.plug(kBench, "red")) << session.log();
  const auto back = [&] {
    return grabber.bGrabberInited && ofGetStatusText() == "Camera: Bench camera";
  };
  EXPECT_TRUE(ticker.until(back, 20)) << "the camera offered again opens: " << saidSince(before);
  ticker.frames = 0;
  EXPECT_TRUE(ticker.until([&] { return ticker.frames >= 5; }, 10)) << "and its frames come";

  ASSERT_TRUE(session.plug(kLater, "blue")) << session.log();
  EXPECT_TRUE(ticker.until([&] { return listed(grabber, kLater) == 1; }, 10))
      << "a camera plugged in after the restart is offered";
  const std::vector<CameraChoice> menu = grabber.getCameras();
  EXPECT_EQ(listed(grabber, kBench), 1) << "once: the old daemon's entry is gone";

  // Chosen from the menu as it stands now, the camera opens on the new daemon.
  const auto chosen = std::find_if(menu.begin(), menu.end(),
                                   [](const CameraChoice& c) { return c.name == kBench; });
  ASSERT_NE(chosen, menu.end());
  const auto start = Clock::now();
  EXPECT_TRUE(grabber.selectCamera(chosen->id));
  const auto choosing = Clock::now() - start;
  ticker.frames = 0;
  EXPECT_TRUE(ticker.until([&] { return ticker.frames >= 5; }, 10))
      << "the chosen camera sends frames";

  // A bound on blocking, not a measure of speed: a call that waited on a daemon takes seconds.
  EXPECT_LT(milliseconds(ticker.longest), 1000) << "the longest tick";
  EXPECT_LT(milliseconds(choosing), 1000) << "choosing the camera";
}

}  // namespace
