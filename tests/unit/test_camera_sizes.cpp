/*
 * Checks which frame sizes are offered, how a size is written and read as text, and which size a
 * source opens at. The plain cases feed caps strings and texts straight to the functions. The
 * fixture cases put a size in the user's settings, open fake cameras or a test source through
 * ofVideoGrabber, and then compare the reported width and height and the colour of the last pixel.
 * Colour also tells which source is delivering: red for Cam A, blue for Cam B, green for the test
 * source. Stored sizes must be in place before the source is opened, and SetUp removes those of
 * earlier cases.
 */
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QSettings>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CameraControls.h"
#include "FakeCameras.h"
#include "FrameSizeText.h"
#include "TestSupport.h"
#include "camerasettings/CameraSettingsStore.h"
#include "camerasettings/PreferencesStore.h"
#include "capture/FrameSizeList.h"
#include "capture/GstHandles.h"
#include "ofVideoGrabber.h"

// The frame sizes a camera offers, and the size stored for it, on the real pipeline: fake
// device-provider cameras and videotestsrc sources.

namespace {

// Evaluated before main, so the stores used below, which are built without a path, find the
// temporary folder already set.
const bool configHomeReady = (useTemporaryConfigHome(), true);

using Clock = std::chrono::steady_clock;

// Neither sorted nor free of repeats: 1920x1080 comes second and 1280x720 appears in two formats,
// so a list in order with three sizes shows that both were dealt with.
const char* const kWebcamCaps =
    "video/x-raw,format=YUY2,width=640,height=480; image/jpeg,width=1920,height=1080; "
    "video/x-raw,format=YUY2,width=1280,height=720; image/jpeg,width=1280,height=720";
const FakeCameraEntry kCamA{"Cam A", "/dev/fakevideo0", false, "red", kWebcamCaps};
const FakeCameraEntry kCamB{"Cam B", "/dev/fakevideo1", false, "blue", kWebcamCaps};
const std::string kDeviceA = "Cam A-/dev/fakevideo0";
const std::string kTestSource = "videotestsrc pattern=green is-live=true";

// Every common size, as a source of any size offers them.
const std::vector<std::string> kCommonSizes = {"3840x2160", "2560x1440", "1920x1080", "1600x1200",
                                               "1280x960",  "1280x720",  "1024x768",  "800x600",
                                               "640x480",   "320x240",   "160x120"};

std::vector<std::string> texts(const std::vector<FrameSize>& sizes) {
  std::vector<std::string> out;
  for (const FrameSize& size : sizes) out.push_back(frameSizeText(size));
  return out;
}

std::string sizeOf(const ofVideoGrabber& grabber) {
  return std::to_string(grabber.width) + "x" + std::to_string(grabber.height);
}

// A new frame came and its last pixel, the end of a width x height frame, is the colour
// ("r,g,b", each rounded to 0 or 255) the source shows all over.
void expectFramesOfItsSize(ofVideoGrabber& grabber, const std::string& colour) {
  ASSERT_TRUE(waitForNewFrame(grabber));
  // Offset of the last pixel: for 640x480 it is (307200 - 1) * 3 = 921597, the first of the final
  // three bytes out of 921600.
  const unsigned char* last =
      grabber.getPixels() + (static_cast<size_t>(grabber.width) * grabber.height - 1) * 3;
  // Split at the middle because converting between video formats can shift a pure colour by a few
  // steps.
  auto level = [](unsigned char c) { return c > 127 ? "255" : "0"; };
  EXPECT_EQ(std::string(level(last[0])) + "," + level(last[1]) + "," + level(last[2]), colour);
}

// Runs step with standard output captured, adding what it printed to printed (if given):
// the checks stay outside, so that their failures show.
template <class Step>
bool quietly(Step step, std::string* printed = nullptr) {
  // The capture covers step alone and is finished before the result goes back, so a failed check
  // in the caller still prints to the real output.
  CapturedStdout out;
  const bool result = step();
  const std::string text = out.finish();
  if (printed != nullptr) *printed += text;
  return result;
}

bool initQuietly(ofVideoGrabber& grabber, int w, int h, std::string* printed = nullptr) {
  return quietly([&] { return grabber.initGrabber(w, h, false); }, printed);
}

void storeSize(const std::string& device, const std::string& text) {
  ASSERT_TRUE(CameraSettingsStore().writeSize(device, text));
}

// Removes what earlier cases stored for the device, entry and size.
void forget(const std::string& device) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "marbel-rowdrift",
                     "marbel-rowdrift");
  settings.remove(QString::fromStdString(CameraSettingsStore::key(device)));
  settings.remove(QString::fromStdString(CameraSettingsStore::sizeKey(device)));
  settings.sync();
}

class CameraSizesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ofVideoGrabber::setSourceOverride("");
    PreferencesStore().writeCameraChoice("");
    // The devices that tests of this fixture store sizes for. A test that stores something for
    // another device has to add it here, or its size will carry over into later cases.
    for (const std::string& device :
         {kDeviceA, std::string("Cam B-/dev/fakevideo1"), kTestSource + "-pipeline"}) {
      forget(device);
    }
  }
  void TearDown() override { ofVideoGrabber::setSourceOverride(""); }
};

TEST(FrameSizeListTest, CapsGiveTheirSizesLargestFirstOnceAndWithinLimits) {
  // GStreamer must be initialised before caps are parsed, and this case opens no grabber that
  // could have done it. Repeated calls are harmless.
  gst_init(nullptr, nullptr);
  struct Case {
    const char* caps;
    std::vector<std::string> sizes;
  };
  // Fixed sizes outside the limits drop out: 4096x2160 is too wide, 100x80 too small. Ranges and
  // lists give the common sizes that fit them: with heights up to 720, 1280x960 and 1024x768 are
  // left out, and {640, 320} by {480, 240} gives two sizes, not the four combinations. Caps of
  // other media types, ANY and EMPTY give none.
  const Case cases[] = {
      {kWebcamCaps, {"1920x1080", "1280x720", "640x480"}},
      {"video/x-raw,width=4096,height=2160; video/x-raw,width=100,height=80; "
       "video/x-raw,width=160,height=120; image/jpeg,width=3840,height=2160",
       {"3840x2160", "160x120"}},
      {"video/x-raw,width=[ 160, 1280 ],height=[ 120, 720 ]",
       {"1280x720", "800x600", "640x480", "320x240", "160x120"}},
      {"video/x-raw,format=RGB,width=[ 1, 2147483647 ],height=[ 1, 2147483647 ]", kCommonSizes},
      {"video/x-raw", kCommonSizes},
      {"video/x-raw,width={ 640, 320 },height={ 480, 240 }", {"640x480", "320x240"}},
      {"video/x-raw,width=1280,height=[ 1, 2000 ]", {"1280x960", "1280x720"}},
      {"video/x-bayer,width=640,height=480; audio/x-raw", {}},
      {"ANY", {}},
      {"EMPTY", {}},
  };
  for (const Case& c : cases) {
    GstCapsPtr caps(gst_caps_from_string(c.caps));
    ASSERT_TRUE(caps) << c.caps;
    EXPECT_EQ(texts(frameSizesOf(caps.get())), c.sizes) << c.caps;
  }
  EXPECT_TRUE(frameSizesOf(nullptr).empty());
}

TEST(FrameSizeTextTest, StoredTextsReadAsASizeOrGiveTheReason) {
  const char* const notASize = "not a size such as 1280x720";
  const char* const outside = "outside 160x120 to 3840x2160";
  struct Case {
    const char* text;
    const char* reason;  // null: read as the size it says
  };
  // 99999999999 does not fit an int and counts as no size, not as one out of bounds. "@Invalid()"
  // is how QSettings writes an empty variant to an INI file. 159x120 and 3840x2161 each miss a
  // limit by one.
  const Case cases[] = {
      {"1280x720", nullptr},    {"160x120", nullptr},     {"3840x2160", nullptr},
      {"1280X720", notASize},   {"1280x", notASize},      {"x720", notASize},
      {"1280x720x2", notASize}, {" 1280x720", notASize},  {"1280 x 720", notASize},
      {"-640x480", notASize},   {"640x-480", notASize},   {"+640x480", notASize},
      {"", notASize},           {"@Invalid()", notASize}, {"99999999999x1", notASize},
      {"159x120", outside},     {"3840x2161", outside},   {"0x0", outside},
  };
  for (const Case& c : cases) {
    // 1x1 lies below the smallest size accepted, so it can only remain if parseFrameSize left its
    // output alone.
    FrameSize size{1, 1};
    std::string reason;
    const bool read = parseFrameSize(c.text, size, reason);
    if (c.reason == nullptr) {
      EXPECT_TRUE(read) << c.text << ": " << reason;
      EXPECT_EQ(frameSizeText(size), c.text);
    } else {
      EXPECT_FALSE(read) << c.text;
      EXPECT_EQ(reason, c.reason) << c.text;
      EXPECT_EQ(frameSizeText(size), "1x1") << "left as it was: " << c.text;
    }
  }
}

// Builds that know no size read the entry as before: the size sits beside it.
TEST(FrameSizeStoreTest, TheSizeSitsBesideTheEntryWhichReadsAsBefore) {
  TempDir dir;
  const std::string path = dir.path() + "/settings.ini";
  std::string entryOnly;
  {
    CameraSettingsStore store(path);
    ASSERT_TRUE(store.write("Cam 1/x", "brightness=3"));
    // Snapshot taken before a size is stored; the check further down compares the start of the
    // later file with it.
    entryOnly = readFile(path);
    EXPECT_EQ(store.readSize("Cam 1/x"), std::nullopt) << "an old entry has no size";
    ASSERT_TRUE(store.writeSize("Cam 1/x", "1280x720"));
    ASSERT_TRUE(store.writeSize("Cam 2", "320x240"));
  }
  const std::string text = readFile(path);
  // Matching at position 0 means that the earlier text is still there unchanged and that the sizes
  // were added after it.
  EXPECT_EQ(text.rfind(entryOnly, 0), 0u) << "the entry's text and place are kept:\n" << text;
  const std::string copy = dir.path() + "/copy.ini";
  // QSettings shares its memory between objects on one path; a file under a new name has to be
  // parsed, so the values below come from disk.
  ASSERT_TRUE(writeFile(copy, text));
  CameraSettingsStore store(copy);
  EXPECT_EQ(store.read("Cam 1/x"), "brightness=3");
  EXPECT_EQ(store.readSize("Cam 1/x"), "1280x720");
  EXPECT_EQ(store.read("Cam 2"), std::nullopt) << "a size alone is no entry";
  EXPECT_EQ(store.readSize("Cam 2"), "320x240");
}

TEST_F(CameraSizesTest, TheOpenSourceListsItsSizes) {
  FakeCameras cameras({kCamA});
  ofVideoGrabber grabber;
  EXPECT_TRUE(grabber.getFrameSizes().empty()) << "nothing open";
  ASSERT_TRUE(initQuietly(grabber, 640, 480));
  EXPECT_EQ(texts(grabber.getFrameSizes()),
            (std::vector<std::string>{"1920x1080", "1280x720", "640x480"}));

  ofVideoGrabber::setSourceOverride(kTestSource);
  ofVideoGrabber fromSource;
  ASSERT_TRUE(initQuietly(fromSource, 640, 480));
  EXPECT_EQ(texts(fromSource.getFrameSizes()), kCommonSizes) << "a test source gives any size";
  ofVideoGrabber::setSourceOverride("videotestsrc is-live=true ! video/x-raw,width=320,height=240");
  // The same grabber is opened again under another override. Its caps filter allows 320x240 alone,
  // so that is the whole list although 640x480 was asked for.
  ASSERT_TRUE(initQuietly(fromSource, 640, 480));
  EXPECT_EQ(texts(fromSource.getFrameSizes()), (std::vector<std::string>{"320x240"}));
}

// At start, chosen, and plugged back in: each camera opens at its own stored size.
TEST_F(CameraSizesTest, ACameraOpensAtItsStoredSizeWhereverItOpens) {
  FakeCameras cameras({kCamA, kCamB});
  storeSize(kDeviceA, "1280x720");
  ofVideoGrabber grabber;
  // Collects the output of the camera steps below, so that one check after the replug covers every
  // opening up to there.
  std::string printed;
  ASSERT_TRUE(initQuietly(grabber, 640, 480, &printed));
  EXPECT_EQ(sizeOf(grabber), "1280x720");
  expectFramesOfItsSize(grabber, "255,0,0");

  ASSERT_TRUE(quietly([&] { return grabber.selectCamera("Cam B"); }, &printed));
  EXPECT_EQ(sizeOf(grabber), "640x480") << "no size stored: initGrabber's";
  expectFramesOfItsSize(grabber, "0,0,255");
  ASSERT_TRUE(quietly([&] { return grabber.selectCamera("Cam A"); }, &printed));
  EXPECT_EQ(sizeOf(grabber), "1280x720");
  expectFramesOfItsSize(grabber, "255,0,0");

  ASSERT_TRUE(cameras.unplug("Cam A"));
  quietly(
      [&] {
        // The loss is noticed while grabbing, so frames are pulled until the grabber reports
        // itself closed, for at most 5 s. Plugging in sooner would not prove a reopening.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (grabber.bGrabberInited && Clock::now() < deadline) grabber.grabFrame();
        return true;
      },
      &printed);
  ASSERT_FALSE(grabber.bGrabberInited);
  cameras.plug(kCamA);
  // Nothing here asks for the camera to be opened again; it has to come back, at its stored size,
  // while frames are being waited for.
  quietly([&] { return waitForNewFrame(grabber); }, &printed);
  EXPECT_EQ(sizeOf(grabber), "1280x720") << "plugged back in";
  expectFramesOfItsSize(grabber, "255,0,0");
  EXPECT_EQ(countOf(printed, "OF_WARNING: camera settings"), 0u) << printed;

  // The override wins although both fake cameras are still plugged in, as the green frames show.
  ofVideoGrabber::setSourceOverride(kTestSource);
  storeSize(kTestSource + "-pipeline", "320x240");
  ASSERT_TRUE(initQuietly(grabber, 640, 480));
  EXPECT_EQ(sizeOf(grabber), "320x240") << "the command line's source too";
  expectFramesOfItsSize(grabber, "0,255,0");
}

TEST_F(CameraSizesTest, AnUnusableStoredSizeIsSaidOnceAndTheDefaultUsed) {
  FakeCameras cameras({kCamA});
  // Each stored text with the single line it must cause. In the last one the line break is printed
  // as \x0A, so a stored text cannot split the message in two.
  const struct {
    const char* stored;
    const char* line;
  } cases[] = {
      {"big",
       "OF_WARNING: camera settings: Cam A-/dev/fakevideo0: stored size \"big\" ignored: "
       "not a size such as 1280x720"},
      {"4000x3000",
       "OF_WARNING: camera settings: Cam A-/dev/fakevideo0: stored size "
       "\"4000x3000\" ignored: outside 160x120 to 3840x2160"},
      {"12\n34",
       "OF_WARNING: camera settings: Cam A-/dev/fakevideo0: stored size "
       "\"12\\x0A34\" ignored: not a size such as 1280x720"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    storeSize(kDeviceA, c.stored);
    // A new grabber on each turn, since each text has to produce its own warning; opening the
    // camera a second time must not add another.
    ofVideoGrabber grabber;
    std::string printed;
    ASSERT_TRUE(initQuietly(grabber, 640, 480, &printed));
    EXPECT_EQ(sizeOf(grabber), "640x480");
    expectFramesOfItsSize(grabber, "255,0,0");
    ASSERT_TRUE(quietly([&] { return grabber.selectCamera("Cam A"); }, &printed))
        << "opened again, it says nothing more";
    EXPECT_EQ(linesStartingWith(printed, "OF_WARNING: camera settings"),
              std::vector<std::string>{c.line});
  }
}

TEST_F(CameraSizesTest, AFixedSizeIgnoresStoredSizes) {
  FakeCameras cameras({kCamA, kCamB});
  storeSize(kDeviceA, "1280x720");
  storeSize("Cam B-/dev/fakevideo1", "huge");
  ofVideoGrabber grabber;
  // Set before the first opening so that this one is covered too. Cam A has a usable size stored
  // and Cam B a useless one: the first must not be applied and the second must not be warned
  // about.
  grabber.setSizeFixed(true);
  std::string printed;
  ASSERT_TRUE(initQuietly(grabber, 320, 240, &printed));
  EXPECT_EQ(sizeOf(grabber), "320x240");
  expectFramesOfItsSize(grabber, "255,0,0");
  ASSERT_TRUE(quietly([&] { return grabber.selectCamera("Cam B"); }, &printed));
  EXPECT_EQ(sizeOf(grabber), "320x240");
  EXPECT_EQ(countOf(printed, "OF_WARNING: camera settings"), 0u)
      << "a stored size not read is not judged";
}

// The dialog's OK with another size: opened again at it, its controls applied again, and
// the size stored once it opened. Anything else leaves size and store alone.
TEST_F(CameraSizesTest, ASizeChosenInTheDialogReopensTheCameraAtItOnOkOnly) {
  FakeCameras cameras({kCamA});
  ofVideoGrabber grabber;
  ASSERT_TRUE(initQuietly(grabber, 640, 480));
  // Written after the opening, so brightness=300 was not applied at this start; it can reach the
  // controls just through what videoSettings does.
  ASSERT_TRUE(CameraSettingsStore().write(kDeviceA, "brightness=300"));
  // How the dialog ends and the size expected afterwards. The accepted ending without a fixed size
  // has to stay last: it changes the camera's size, while each turn expects the dialog to be shown
  // 640x480.
  const struct {
    CameraSettings::DialogResult result;
    bool fixed;
    const char* size;
  } endings[] = {
      {CameraSettings::DialogResult::Rejected, false, "640x480"},
      {CameraSettings::DialogResult::Failed, false, "640x480"},
      {CameraSettings::DialogResult::Accepted, true, "640x480"},
      {CameraSettings::DialogResult::Accepted, false, "1920x1080"},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.size);
    grabber.setSizeFixed(ending.fixed);
    std::vector<std::string> offered;
    std::string shownSize;
    ofVideoGrabber::setSettingsDialog([&](const CameraSettingsDialogData& data, std::string&) {
      offered = texts(data.sizes);
      shownSize = frameSizeText(data.size);
      // Chosen in all four endings, so the differing outcomes come from the dialog's result and
      // the fixed flag alone.
      data.chooseSize({1920, 1080});
      return ending.result;
    });
    quietly([&] {
      grabber.videoSettings();
      return true;
    });
    EXPECT_EQ(offered, (std::vector<std::string>{"1920x1080", "1280x720", "640x480"}));
    EXPECT_EQ(shownSize, "640x480");
    EXPECT_EQ(sizeOf(grabber), ending.size);
    // An ending that stays at 640x480 must store no size, not even that one. The std::string makes
    // this a comparison of text; two char pointers would be compared by address.
    EXPECT_EQ(CameraSettingsStore().readSize(kDeviceA).value_or("none"),
              ending.size == std::string("640x480") ? "none" : ending.size);
  }
  // The dialog refers to variables of the loop that are gone by now, and this fixture's TearDown
  // resets the source override but not the dialog.
  ofVideoGrabber::setSettingsDialog(nullptr);
  expectFramesOfItsSize(grabber, "255,0,0");
  // Fetched afresh after the reopening, so the value belongs to the source now running and not to
  // the one the dialog changed.
  std::shared_ptr<CameraControls> controls = grabber.getControls();
  ASSERT_TRUE(controls);
  ASSERT_NE(controls->find("brightness"), nullptr);
  EXPECT_EQ(controls->find("brightness")->value, 300) << "its stored controls applied again";
}

}  // namespace
