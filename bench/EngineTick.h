#pragma once
// The engine's tick for a new camera frame, timed on a fast test source: what the benchmarks
// that drive testApp share.
#include <chrono>
#include <thread>

#include "ofAppBaseWindow.h"
#include "ofAppRunner.h"
#include "ofVideoGrabber.h"
#include "testApp.h"

namespace engine_tick {

// Frames come from a clock-synced test source at this rate; only update() itself is timed.
const char* const kFastSource =
    "videotestsrc is-live=false pattern=smpte ! capsfilter "
    "caps=video/x-raw,format=RGB,width=640,height=480,framerate=400/1";

using Clock = std::chrono::steady_clock;
// What a tick waits before it polls the grabber again.
constexpr std::chrono::microseconds kPollPause(50);

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// As kFastSource, at 1920 x 1080.
const char* const kFastSource1080 =
    "videotestsrc is-live=false pattern=smpte ! capsfilter "
    "caps=video/x-raw,format=RGB,width=1920,height=1080,framerate=400/1";

// The engine set up on a fast source with no window, the camera asked for width x height,
// closed again at the end.
class Engine {
public:
  explicit Engine(const char* source = kFastSource, int width = 640, int height = 480) {
    window = &noWindow;
    ofVideoGrabber::setSourceOverride(source);
    app.setCameraSize({width, height});
    app.setup();
  }
  ~Engine() {
    app.grabber.close();
    window = nullptr;
    ofVideoGrabber::setSourceOverride("");
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Whether the test source opened.
  bool opened() const { return app.grabber.bGrabberInited; }

  testApp app;

private:
  class NoWindow : public ofAppBaseWindow {};
  NoWindow noWindow;
};

// Runs update() until a tick brings a new frame and returns how long that tick took.
inline double timedNewFrameTick(testApp& app) {
  for (;;) {
    const Clock::time_point start = Clock::now();
    app.update();
    const double took = secondsSince(start);
    if (app.grabber.isFrameNew()) return took;
    std::this_thread::sleep_for(kPollPause);
  }
}

}  // namespace engine_tick
