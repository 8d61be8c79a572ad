/*
 * Drives ofVideoGrabber against fake cameras that are plugged in, pulled out or silenced, and
 * checks what it opens, reports and remembers. The tests call grabFrame themselves in place of a
 * frame loop, until a condition holds or a time limit passes. FakeCameras is declared before the
 * grabber that uses it, so the grabber is destroyed first. Where error lines are counted, standard
 * output is captured around just the steps concerned. The source override and the stored camera
 * choice outlast a grabber, so the fixture clears both before each test.
 */
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "CameraControls.h"
#include "camerasettings/CameraSettingsStore.h"
#include "camerasettings/PreferencesStore.h"
#include "FakeCameras.h"
#include "TestSupport.h"
#include "ofVideoGrabber.h"

// Cameras coming and going while the grabber runs, through the device monitor's side: the
// fake provider announces them as udev would, and each camera is a live test source.

namespace {

// Initialised before main runs the tests, hence before a test body can touch the settings. The
// comma operator drops the returned path and yields true.
const bool configHomeReady = (useTemporaryConfigHome(), true);

using Clock = std::chrono::steady_clock;

// The two cameras differ in colour, so the middle pixel of a frame tells which of them sent it.
const FakeCameraEntry kCamA{"Cam A", "/dev/fakevideo0", false, "red"};
const FakeCameraEntry kCamB{"Cam B", "/dev/fakevideo1", false, "blue"};

// Calls grabFrame, as the frame tick does, until done() holds or the time runs out.
template <class Done>
bool tickUntil(ofVideoGrabber& grabber, Done done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    // done() is asked right after each tick, so a flag that describes the latest tick, such as
    // isFrameNew(), is read before another tick can change it.
    grabber.grabFrame();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool newFrameComes(ofVideoGrabber& grabber) {
  return tickUntil(
      grabber, [&] { return grabber.isFrameNew(); }, std::chrono::seconds(10));
}

// The colour of the middle pixel, as "r,g,b" rounded to the nearest 0 or 255 per channel.
std::string middleColour(ofVideoGrabber& grabber) {
  // The offset is (row * width + column) * 3: at 160 x 120 the middle is row 60, column 80, so
  // byte 29040. A frame must have come before this is called.
  const unsigned char* p =
      grabber.getPixels() +
      (static_cast<size_t>(grabber.height / 2) * grabber.width + grabber.width / 2) * 3;
  // The threshold absorbs small errors of colour conversion: 250 reads as 255 and 9 as 0.
  auto level = [](unsigned char c) { return c > 127 ? "255" : "0"; };
  return std::string(level(p[0])) + "," + level(p[1]) + "," + level(p[2]);
}

// Gives -1 when there are no controls or none is called brightness. The local shared_ptr keeps the
// controls alive while the found one is read.
int brightnessOf(ofVideoGrabber& grabber) {
  std::shared_ptr<CameraControls> controls = grabber.getControls();
  const CameraControl* control = controls ? controls->find("brightness") : nullptr;
  return control != nullptr ? control->value : -1;
}

class CameraHotplugTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A leftover override or remembered camera would decide which source opens in tests that
    // expect the first camera.
    ofVideoGrabber::setSourceOverride("");
    PreferencesStore().writeCameraChoice("");
  }
};

TEST_F(CameraHotplugTest, APulledCameraIsSaidOnceAndComesBackWithItsSettings) {
  FakeCameras cameras({kCamA});
  ofVideoGrabber grabber;
  ASSERT_TRUE(grabber.initGrabber(160, 120, false));
  // Stored only after the camera has opened, so the check for 300 at the end concerns the
  // reopening.
  ASSERT_TRUE(CameraSettingsStore().write(grabber.deviceName, "brightness=300"));
  ASSERT_TRUE(newFrameComes(grabber));

  // Capturing starts after the first frame, which keeps messages from the opening out of the
  // count.
  CapturedStdout pulled;
  ASSERT_TRUE(cameras.unplug("Cam A"));
  EXPECT_TRUE(tickUntil(
      grabber, [&] { return !grabber.bGrabberInited; }, std::chrono::seconds(2)));
  // Fifty more ticks without the camera: a grabber that reported on each of them would leave
  // dozens of error lines instead of one.
  for (int i = 0; i < 50; ++i) grabber.grabFrame();
  std::string said = pulled.finish();
  std::vector<std::string> errors = linesStartingWith(said, "OF_ERROR: ");
  ASSERT_EQ(errors.size(), 1u) << said;
  EXPECT_EQ(errors[0], "OF_ERROR: ofVideoGrabber: Cam A-/dev/fakevideo0: camera disconnected");
  EXPECT_FALSE(grabber.isFrameNew());
  EXPECT_EQ(grabber.getCameraId(), "Cam A") << "the camera pulled out is the one awaited";

  cameras.plug(kCamA);
  ASSERT_TRUE(newFrameComes(grabber)) << "frames resume once the camera is back";
  EXPECT_TRUE(grabber.bGrabberInited);
  EXPECT_EQ(brightnessOf(grabber), 300) << "its stored settings are applied again";
  EXPECT_EQ(middleColour(grabber), "255,0,0");
}

TEST_F(CameraHotplugTest, OnlyThePulledCameraIsAwaited) {
  FakeCameras cameras({kCamA});
  ofVideoGrabber grabber;
  ASSERT_TRUE(grabber.initGrabber(160, 120, false));
  ASSERT_TRUE(cameras.unplug("Cam A"));
  ASSERT_TRUE(tickUntil(
      grabber, [&] { return !grabber.bGrabberInited; }, std::chrono::seconds(2)));
  cameras.plug(kCamB);
  // The whole half second has to pass for this to hold. Cameras open on a thread of their own, so
  // a single tick without an opening would prove nothing.
  EXPECT_FALSE(tickUntil(
      grabber, [&] { return grabber.bGrabberInited; }, std::chrono::milliseconds(500)))
      << "another camera does not take the place of the one pulled out";
}

TEST_F(CameraHotplugTest, WithNoCameraOpenTheFirstPluggedInOpens) {
  FakeCameras cameras({});
  ofVideoGrabber idle;
  CapturedStdout quiet;
  // A failed start is not final: the same grabber, ticked on, opens the camera plugged in below.
  // The capture keeps the output of the failed start out of the test's own.
  EXPECT_FALSE(idle.initGrabber(160, 120, false));
  quiet.finish();
  cameras.plug(kCamB);
  ASSERT_TRUE(newFrameComes(idle)) << "with no camera open, the first one plugged in opens";
  EXPECT_EQ(idle.getCameraId(), "Cam B");
  EXPECT_EQ(middleColour(idle), "0,0,255");
}

TEST_F(CameraHotplugTest, ACameraThatSendsNothingFor3SecondsIsClosed) {
  FakeCameras cameras({kCamA});
  ofVideoGrabber grabber;
  ASSERT_TRUE(grabber.initGrabber(160, 120, false));
  ASSERT_TRUE(newFrameComes(grabber));
  GstElement* source = cameras.lastSource("Cam A");
  ASSERT_NE(source, nullptr);
  // Its buffers dropped at its pad: the pipeline still plays, but nothing comes.
  GstPad* pad = gst_element_get_static_pad(source, "src");
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_DROP; }, nullptr, nullptr);
  // Gives back only this reference. The element still owns the pad, and the probe stays on it.
  gst_object_unref(pad);
  const auto stalledAt = Clock::now();

  CapturedStdout out;
  // Six seconds lie beyond the 4.5 allowed below, so a close that comes at 5 s is measured and
  // fails the upper bound rather than this wait.
  ASSERT_TRUE(tickUntil(
      grabber, [&] { return !grabber.bGrabberInited; }, std::chrono::seconds(6)));
  const auto noticedAfter = Clock::now() - stalledAt;
  std::string said = out.finish();
  // Three seconds of silence, give or take a tick and a frame already on its way.
  EXPECT_GE(noticedAfter, std::chrono::milliseconds(2500));
  EXPECT_LT(noticedAfter, std::chrono::milliseconds(4500));
  std::vector<std::string> errors = linesStartingWith(said, "OF_ERROR: ");
  ASSERT_EQ(errors.size(), 1u) << said;
  EXPECT_EQ(errors[0], "OF_ERROR: ofVideoGrabber: Cam A-/dev/fakevideo0: no frame for 3 seconds");

  // Pulled out and plugged back, it opens again.
  cameras.unplug("Cam A");
  // The probe still drops everything on the old source's pad, so a new frame has to come from
  // another one.
  cameras.plug(kCamA);
  EXPECT_TRUE(newFrameComes(grabber));
}

// Resident memory over many cycles is measured in bench/bench_hotplug_memory.cpp.
TEST_F(CameraHotplugTest, ManyPullsAndPlugsLeaveTheCameraWorking) {
  FakeCameras cameras({kCamA});
  ofVideoGrabber grabber;
  CapturedStdout out;
  ASSERT_TRUE(grabber.initGrabber(64, 48, false));
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(cameras.unplug("Cam A"));
    // One tick must be enough to notice the pull, while the reopening below may take many.
    grabber.grabFrame();
    ASSERT_FALSE(grabber.bGrabberInited) << "cycle " << i;
    cameras.plug(kCamA);
    // It opens on a thread of its own; a later tick takes it.
    ASSERT_TRUE(tickUntil(
        grabber, [&] { return grabber.bGrabberInited; }, std::chrono::seconds(5)))
        << "cycle " << i;
  }
  out.finish();
  EXPECT_TRUE(newFrameComes(grabber));
}

TEST_F(CameraHotplugTest, TheChosenCameraOpensAndIsRememberedForTheNextStart) {
  FakeCameras cameras({kCamA, kCamB});
  {
    // The scope ends this grabber before the next one opens, as a restart would, so Cam B can
    // reach nextStart only through the stored choice.
    ofVideoGrabber grabber;
    ASSERT_TRUE(grabber.initGrabber(160, 120, false));
    EXPECT_EQ(grabber.getCameraId(), "Cam A") << "nothing remembered: the first camera";
    std::vector<CameraChoice> listed = grabber.getCameras();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].name, "Cam B");
    ASSERT_TRUE(newFrameComes(grabber));
    EXPECT_EQ(middleColour(grabber), "255,0,0");

    ASSERT_TRUE(grabber.selectCamera(listed[1].id));
    EXPECT_EQ(grabber.deviceName, "Cam B-/dev/fakevideo1");
    ASSERT_TRUE(newFrameComes(grabber));
    EXPECT_EQ(middleColour(grabber), "0,0,255");
  }
  {
    ofVideoGrabber nextStart;
    ASSERT_TRUE(nextStart.initGrabber(160, 120, false));
    EXPECT_EQ(nextStart.getCameraId(), "Cam B");
  }
  cameras.unplug("Cam B");
  // The stored choice still names Cam B, but this set offers only Cam A, so the grabber has to
  // fall back.
  FakeCameras onlyA({kCamA});
  ofVideoGrabber withoutB;
  ASSERT_TRUE(withoutB.initGrabber(160, 120, false));
  EXPECT_EQ(withoutB.getCameraId(), "Cam A") << "a remembered camera that is absent: the first";
}

TEST_F(CameraHotplugTest, TheCommandLineSourceIsAChoiceAndWinsOverTheRememberedCamera) {
  FakeCameras cameras({kCamA, kCamB});
  // Gives the override something to win over: without it Cam B would be opened.
  PreferencesStore().writeCameraChoice("Cam B");
  ofVideoGrabber::setSourceOverride("videotestsrc is-live=true pattern=green");
  ofVideoGrabber grabber;
  ASSERT_TRUE(grabber.initGrabber(160, 120, false));
  EXPECT_EQ(grabber.getCameraId(), ofVideoGrabber::kSourceOverrideId);
  std::vector<CameraChoice> listed = grabber.getCameras();
  // The two cameras come first and the override last, at index 2.
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[2].name, "videotestsrc is-live=true pattern=green");

  // Choosing Cam A replaces the stored Cam B. Choosing the override next must leave the store
  // alone, so Cam A is expected there, neither Cam B nor the override's id.
  ASSERT_TRUE(grabber.selectCamera("Cam A"));
  ASSERT_TRUE(grabber.selectCamera(ofVideoGrabber::kSourceOverrideId));
  ASSERT_TRUE(newFrameComes(grabber));
  EXPECT_EQ(middleColour(grabber), "0,255,0");
  EXPECT_EQ(PreferencesStore().readCameraChoice().value_or(""), "Cam A")
      << "the command line's source is not remembered";

  CapturedStdout out;
  EXPECT_FALSE(grabber.selectCamera("Cam Z"));
  std::vector<std::string> errors = linesStartingWith(out.finish(), "OF_ERROR: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "OF_ERROR: ofVideoGrabber: Cam Z: cannot open: no such camera is plugged in");
  EXPECT_TRUE(grabber.bGrabberInited) << "a failed choice leaves the camera in use running";
  // The override is static, so it would otherwise reach later tests that do not use this fixture.
  ofVideoGrabber::setSourceOverride("");
}

}  // namespace
