#include "EngineFixture.h"

#include <unistd.h>

#include <chrono>

#include "ofVideoGrabber.h"
#include "testApp.h"

namespace {

// Ticks before frames that do not come fail the test: at least 40 s of a source that sends
// none, however fast the ticks are.
const int kMostTicks = 400000;

}  // namespace

void EngineFixture::SetUp() { globals = std::make_unique<AppGlobals>(&noWindow); }

void EngineFixture::TearDown() {
  gui = nullptr;
  ofVideoGrabber::setSourceOverride("");
}

void EngineFixture::startOn(testApp& app, const std::string& source) {
  ofVideoGrabber::setSourceOverride(source);
  CapturedStdout quiet;
  app.setup();
  ASSERT_TRUE(app.grabber.bGrabberInited) << quiet.finish();
}

// A tick that found no new frame waits a tenth of a millisecond for the source.
void EngineFixture::runFrames(testApp& app, int n, const std::function<void()>& onFrame) {
  int seen = 0;
  for (int tick = 0; seen < n && tick < kMostTicks; ++tick) {
    app.update();
    if (!app.grabber.isFrameNew()) {
      usleep(100);
      continue;
    }
    ++seen;
    if (onFrame) onFrame();
  }
  ASSERT_EQ(seen, n);
}

bool EngineFixture::ticksUntil(testApp& app, const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    app.update();
    usleep(1000);
  }
  return true;
}
