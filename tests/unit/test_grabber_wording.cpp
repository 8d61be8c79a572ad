// What the grabber prints and shows for each thing its capture back end reports, from a
// table. The back end here is a stand-in that reports what a row says; the real pipeline's
// events are tested in test_video_grabber, test_camera_hotplug and test_capture_recovery.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CameraControls.h"
#include "TestSupport.h"
#include "capture/CaptureBackend.h"
#include "ofStatusLine.h"
#include "ofVideoGrabber.h"

namespace {

// The comma operator drops the call's result and yields true, so a namespace-scope constant can
// run the call during static initialization, before any test body touches the settings.
const bool configHomeReady = (useTemporaryConfigHome(), true);

const char* const kCameraId = "cam-1";
// Differs from the "Cam One" that devices() lists, so an expected text shows which name it
// carries: "Cam One settings: camera disconnected" has the event's name, "Camera: Cam One" the
// listed one.
const char* const kDeviceName = "Cam One settings";
const char* const kSource = "a command-line source";

// One camera that always opens; each update() hands over the events a test queued.
class ScriptedBackend : public CaptureBackend {
public:
  // Keeps a reference to the test's queue, not a copy: the vector must outlive the back end, and
  // events added after construction are still seen.
  explicit ScriptedBackend(std::vector<CaptureEvent>& pending) : pending(pending) {}

  bool watchDevices(std::string&) override { return true; }
  std::vector<CaptureDeviceInfo> devices() const override {
    return {{kCameraId, "Cam One", "/dev/video9"}};
  }
  bool openOverride(const std::string&, std::string&) override { return true; }
  bool openDevice(const std::string&, std::string&) override { return true; }
  void awaitAnyCamera() override {}
  // The swap hands over the whole queue and leaves it empty, so queued events are reported by
  // exactly one update().
  CaptureUpdate update() override {
    CaptureUpdate update;
    update.events.swap(pending);
    return update;
  }
  std::string deviceName() const override { return kDeviceName; }
  // The view is empty and the conversion below refuses, so no row ever delivers a picture; the
  // isFrameNew() check relies on that.
  CaptureFrameView frame() const override { return {}; }
  bool convertFrame(const FrameRect&, FrameSize, unsigned char*) const override { return false; }
  std::unique_ptr<CameraControls> openControls(std::string& reason) const override {
    reason = "no controls";
    return nullptr;
  }

private:
  std::vector<CaptureEvent>& pending;
};

// Sets only what the rows share. Fields not named here keep the defaults of CaptureEvent until
// lost() or with() changes them.
CaptureEvent event(CaptureEvent::Kind kind) {
  CaptureEvent e;
  e.kind = kind;
  e.id = kCameraId;
  e.deviceName = kDeviceName;
  return e;
}

CaptureEvent lost(CaptureEvent::Cause cause, std::string reason = "", int stallSeconds = 0) {
  CaptureEvent e = event(CaptureEvent::Kind::Lost);
  e.cause = cause;
  e.reason = std::move(reason);
  e.stallSeconds = stallSeconds;
  return e;
}

// Works on its own copy and returns it, so calls can be nested inside the table. The plain
// function pointer accepts only lambdas without captures.
CaptureEvent with(CaptureEvent e, void (*change)(CaptureEvent&)) {
  change(e);
  return e;
}

struct WordingCase {
  const char* what;
  std::vector<CaptureEvent> events;  // reported by one update()
  // Compared with the whole captured output, so one extra or repeated line fails the row.
  std::string printed;
  std::string status;  // "before": the status line is left as it was
  bool activeAfter;    // the grabber opened before the event; true: still (or again) open
};

// The override belongs to the class rather than to one grabber, so it is set before each test
// builds one. The row for the returned source expects this text in both its line and its status.
class GrabberWording : public ::testing::Test {
protected:
  void SetUp() override { ofVideoGrabber::setSourceOverride(kSource); }
  void TearDown() override { ofVideoGrabber::setSourceOverride(""); }
};

// Each row gets a fresh grabber, opened while the queue is empty, then one grabFrame() with the
// row's events. The last row queues two rejected frames but expects only the first reason, which
// shows that the second is kept quiet.
TEST_F(GrabberWording, EveryBackEndEventGivesItsLineAndStatus) {
  const std::string err = "OF_ERROR: ofVideoGrabber: ";
  const WordingCase cases[] = {
      {"a camera plugged back in",
       {event(CaptureEvent::Kind::Opened)},
       "OF_WARNING: No camera settings to load\n",
       "Camera: Cam One",
       true},
      {"the command line's source back after it was lost",
       {with(event(CaptureEvent::Kind::Opened),
             [](CaptureEvent& e) {
               // The id is no listed camera's, so the name comes from the override; the again flag
               // goes with the word "back" in the expected line.
               e.id = ofVideoGrabber::kSourceOverrideId;
               e.again = true;
             })},
       "OF_WARNING: ofVideoGrabber: a command-line source: back\n",
       "Camera: a command-line source",
       true},
      {"a camera pulled out",
       {lost(CaptureEvent::Cause::Disconnected)},
       err + "Cam One settings: camera disconnected\n",
       "Camera disconnected",
       false},
      {"a name with a line break is echoed on one line",
       {with(lost(CaptureEvent::Cause::Disconnected),
             [](CaptureEvent& e) { e.deviceName = "Cam\nTwo"; })},
       err + "Cam\\x0ATwo: camera disconnected\n",
       "Camera disconnected",
       false},
      {"a pipeline error",
       {lost(CaptureEvent::Cause::Failed, "Internal data stream error.")},
       err + "Cam One settings: Internal data stream error.\n",
       "Capture stopped: Internal data stream error.",
       false},
      {"a live source that ended",
       {lost(CaptureEvent::Cause::Ended, "the source ended")},
       err + "Cam One settings: the source ended\n",
       "Capture stopped: the source ended",
       false},
      {"a source that went silent",
       {lost(CaptureEvent::Cause::Stalled, "", 3)},
       err + "Cam One settings: no frame for 3 seconds\n",
       "Cam One sends no frames",
       false},
      {"a camera that came back and cannot open",
       {with(event(CaptureEvent::Kind::CannotOpen),
             [](CaptureEvent& e) { e.reason = "Device or resource busy"; })},
       err + "Cam One: cannot open: Device or resource busy\n",
       "Cannot open Cam One: Device or resource busy",
       true},
      {"GStreamer closed", {event(CaptureEvent::Kind::Stopped)}, "", "before", false},
      {"the awaited camera pulled out while closed",
       {event(CaptureEvent::Kind::NoCamera)},
       "",
       "Camera disconnected",
       true},
      {"bad frames, said once",
       {with(event(CaptureEvent::Kind::FrameRejected),
             [](CaptureEvent& e) { e.reason = "a frame came without usable caps"; }),
        with(event(CaptureEvent::Kind::FrameRejected),
             [](CaptureEvent& e) { e.reason = "a frame could not be mapped"; })},
       err + "Cam One settings: frame ignored: a frame came without usable caps\n",
       "before",
       true},
  };
  for (const WordingCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the grabber and so destroyed after it, because the back end refers to this
    // vector.
    std::vector<CaptureEvent> pending;
    ofVideoGrabber grabber(
        [&pending](int, int) { return std::make_unique<ScriptedBackend>(pending); });
    {
      // Catches the output of opening in a scope of its own, so none of it reaches the row's
      // comparison; it is shown only if opening fails.
      CapturedStdout opening;
      ASSERT_TRUE(grabber.initGrabber(64, 48, false)) << opening.finish();
    }
    // A known marker replaces whatever opening left in the status line, so "before" proves that
    // the event did not touch it.
    ofSetStatusText("before");
    // Filled only after initGrabber(), so opening cannot use up the events.
    pending = c.events;

    CapturedStdout out;
    grabber.grabFrame();
    EXPECT_EQ(out.finish(), c.printed);
    EXPECT_EQ(ofGetStatusText(), c.status);
    EXPECT_EQ(grabber.bGrabberInited, c.activeAfter);
    EXPECT_FALSE(grabber.isFrameNew());
  }
}

}  // namespace
