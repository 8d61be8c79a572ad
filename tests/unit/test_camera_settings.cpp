/*
 * Checks how camera controls become text, reach the user's settings file and act on a running
 * grabber. The codec cases call encode and decode on plain values. The fixture cases open a live
 * videotestsrc, so an entry written through CameraSettingsStore passes through initGrabber into
 * the controls and, in one case, shows in the brightness of the frames. Messages are checked by
 * capturing standard output around a call and picking lines by prefix. The source override and the
 * dialog are static, so SetUp and TearDown reset them; an entry must be written before open() for
 * that start to use it.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CameraControls.h"
#include "camerasettings/CameraSettingsCodec.h"
#include "camerasettings/CameraSettingsStore.h"
#include "TestSupport.h"
#include "ofVideoGrabber.h"

namespace {

// Runs during static initialisation, ahead of main, so the temporary folder is in place before a
// test builds a user-scope QSettings. The comma operator drops the returned path; the bool exists
// just to give the call a place to run.
const bool configHomeReady = (useTemporaryConfigHome(), true);

const std::string kWhite = "videotestsrc pattern=white is-live=true";
using Result = ofVideoGrabber::SettingsDialogResult;

// The user's settings file, read through QSettings as the program would.
QSettings userSettings() {
  // QSettings can be neither copied nor moved, so it has to be built directly in the return
  // statement, which constructs it in the caller. A named local returned here would not compile.
  return QSettings(QSettings::IniFormat, QSettings::UserScope, "marbel-rowdrift",
                   "marbel-rowdrift");
}

// Gives the entry's text, or an empty string when the key is missing, because an invalid QVariant
// converts to an empty QString. A missing entry and an empty one therefore look alike here.
std::string storedEntry(const std::string& deviceName) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "marbel-rowdrift",
                     "marbel-rowdrift");
  return settings.value(QString::fromStdString(CameraSettingsStore::key(deviceName)))
      .toString()
      .toStdString();
}

void removeEntry(const std::string& deviceName) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "marbel-rowdrift",
                     "marbel-rowdrift");
  settings.remove(QString::fromStdString(CameraSettingsStore::key(deviceName)));
  // Writes the removal out before the next step looks at the file. Removing a key that does not
  // exist does nothing, so this also suits a first run.
  settings.sync();
}

// The value read afresh from the source, so one that never reached it shows.
int controlValue(ofVideoGrabber& grabber, const std::string& name) {
  std::shared_ptr<CameraControls> controls = grabber.getControls();
  // INT_MIN stands for a closed grabber or an unknown control. No test here expects that value, so
  // the comparison fails with a readable number instead of a null pointer being followed.
  if (!controls || !controls->find(name)) return INT_MIN;
  return controls->find(name)->value;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves just this helper, so the
// calling test carries on with the failure recorded.
void setControl(CameraControls* controls, const std::string& name, int value) {
  std::string reason;
  ASSERT_TRUE(controls);
  ASSERT_TRUE(controls->set(name, value, reason)) << reason;
}

void setControl(ofVideoGrabber& grabber, const std::string& name, int value) {
  // The shared pointer returned by getControls is a temporary that lives to the end of this
  // statement, so the raw pointer stays valid for the whole call.
  setControl(grabber.getControls().get(), name, value);
}

double meanOf(ofVideoGrabber& grabber) {
  // Three bytes a pixel: 640 x 480 gives 921600 bytes to average. The cast comes first so that the
  // product is worked out in size_t, not int.
  return meanByte(grabber.getPixels(), static_cast<size_t>(grabber.width) * grabber.height * 3);
}

// Grabs frames until one satisfies test or 10 s pass.
template <typename Test>
bool waitForFrame(ofVideoGrabber& grabber, Test test) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    grabber.grabFrame();
    // isFrameNew is asked first, so a picture left from before is not measured again. The first
    // frames may fail the test; the loop simply goes on to later ones.
    if (grabber.isFrameNew() && test(meanOf(grabber))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Runs each pair both ways. Names given as contrast, brightness come out as brightness, contrast,
// so equal settings give equal text. The empty set maps to the empty text, and INT_MIN and INT_MAX
// survive the trip.
TEST(CameraSettingsCodecTest, RoundTripsInAStableSortedForm) {
  const std::vector<std::pair<CameraSettingsCodec::Values, std::string>> cases = {
      {{}, ""},
      {{{"brightness", 12}}, "brightness=12"},
      {{{"contrast", -3}, {"brightness", 12}}, "brightness=12;contrast=-3"},
      {{{"white_balance_temperature_auto", 1}, {"a0", INT_MIN}, {"z", INT_MAX}},
       "a0=-2147483648;white_balance_temperature_auto=1;z=2147483647"},
  };
  for (const auto& [values, text] : cases) {
    EXPECT_EQ(CameraSettingsCodec::encode(values), text);
    CameraSettingsCodec::Values back;
    std::string reason;
    EXPECT_EQ(CameraSettingsCodec::decode(text, back, reason), CameraSettingsCodec::kOk) << text;
    EXPECT_EQ(back, values) << text;
  }
}

TEST(CameraSettingsCodecTest, RejectsDamagedTextsWithACodeAndKeepsNothing) {
  struct Case {
    const char* text;
    int code;
  };
  // Names fail on capitals, blanks, slashes and control bytes, and an empty pair before or after a
  // semicolon is bad syntax too. Values must be whole decimal ints: 2147483648 is INT_MAX + 1, and
  // the twenty-digit number is far below INT_MIN. The repeated name has another pair between its
  // two uses, so comparing neighbours would not find it.
  const Case cases[] = {
      {"brightness", CameraSettingsCodec::kBadSyntax},
      {"=3", CameraSettingsCodec::kBadSyntax},
      {"brightness=1;", CameraSettingsCodec::kBadSyntax},
      {";brightness=1", CameraSettingsCodec::kBadSyntax},
      {"Brightness=1", CameraSettingsCodec::kBadSyntax},
      {"brightness =1", CameraSettingsCodec::kBadSyntax},
      {"bright/ness=1", CameraSettingsCodec::kBadSyntax},
      {"\xff\x01=1", CameraSettingsCodec::kBadSyntax},
      {"brightness=", CameraSettingsCodec::kBadValue},
      {"brightness=-", CameraSettingsCodec::kBadValue},
      {"brightness=+1", CameraSettingsCodec::kBadValue},
      {"brightness=0.2", CameraSettingsCodec::kBadValue},
      {"brightness=1x", CameraSettingsCodec::kBadValue},
      {"brightness= 1", CameraSettingsCodec::kBadValue},
      {"brightness=2147483648", CameraSettingsCodec::kBadValue},
      {"brightness=-99999999999999999999", CameraSettingsCodec::kBadValue},
      {"contrast=1;brightness=2;contrast=3", CameraSettingsCodec::kRepeated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts with a leftover pair, so the emptiness check below proves that decode clears its
    // output on failure and does not merely leave it untouched.
    CameraSettingsCodec::Values values{{"left", 1}};
    std::string reason;
    EXPECT_EQ(CameraSettingsCodec::decode(c.text, values, reason), c.code);
    EXPECT_TRUE(values.empty());
    EXPECT_FALSE(reason.empty());
    // Bytes from the damaged text, such as \xff and \x01, must not reach the message raw. Where
    // char is signed, bytes from 0x80 up are negative and fail the first comparison; where it is
    // unsigned, they fail the second.
    for (char ch : reason) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "printable: " << reason;
  }
}

// A live white test picture; every test starts with no stored entry for it.
class CameraSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ofVideoGrabber::setSourceOverride(kWhite);
    ofVideoGrabber::setSettingsDialog(nullptr);
    // The settings file outlasts a single test, so an entry saved by the previous one would
    // otherwise be applied at this start.
    removeEntry(kDevice);
  }
  void TearDown() override {
    ofVideoGrabber::setSourceOverride("");
    // The scripted dialogs capture locals of their test by reference. Left installed, they would
    // refer to variables that no longer exist.
    ofVideoGrabber::setSettingsDialog(nullptr);
  }

  // Opens the test picture and returns what was printed.
  std::string open() {
    CapturedStdout out;
    // The result is dropped, so callers check bGrabberInited before they rely on the controls or
    // the frames.
    grabber.initGrabber(640, 480, false);
    return out.finish();
  }

  const std::string kDevice = kWhite + "-pipeline";
  ofVideoGrabber grabber;
};

TEST_F(CameraSettingsTest, NoEntryGivesTheOneWarningAndClosedGrabbersDoNothing) {
  std::string printed = open();
  ASSERT_TRUE(grabber.bGrabberInited) << printed;
  EXPECT_EQ(grabber.deviceName, kDevice);
  EXPECT_EQ(linesStartingWith(printed, "OF_WARNING: "),
            std::vector<std::string>{"OF_WARNING: No camera settings to load"});
  EXPECT_TRUE(linesStartingWith(printed, "OF_ERROR: ").empty()) << printed;

  // With the source closed, loading and saving both return false and print nothing, and there are
  // no controls to hand out.
  grabber.close();
  CapturedStdout out;
  EXPECT_FALSE(grabber.loadSettings());
  EXPECT_FALSE(grabber.saveSettings());
  EXPECT_EQ(grabber.getControls(), nullptr);
  EXPECT_EQ(out.finish(), "");
}

TEST_F(CameraSettingsTest, ADamagedEntryIsReportedWithItsCodeAndNothingIsApplied) {
  struct Case {
    const char* entry;
    int code;
  };
  // Each entry begins with a valid brightness=-500 and breaks later. If pairs were applied while
  // they were being read, brightness would end at -500 instead of 0. The codes are written as
  // numbers because the message prints them.
  const Case cases[] = {{"brightness=-500;contrast", -1},
                        {"brightness=-500;contrast=1.5", -2},
                        {"brightness=-500;brightness=-400", -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ASSERT_TRUE(CameraSettingsStore().write(kDevice, c.entry));
    std::string printed = open();
    ASSERT_TRUE(grabber.bGrabberInited) << printed;
    std::vector<std::string> errors = linesStartingWith(printed, "OF_ERROR: ");
    ASSERT_EQ(errors.size(), 1u) << printed;
    const std::string head = "OF_ERROR: Error applying stored settings " + std::to_string(c.code) +
                             ": ofVideoGrabber: " + kDevice + ": ";
    // rfind with position 0 can match just at the start, so this is a prefix check; the reason
    // that follows is left open.
    EXPECT_EQ(errors[0].rfind(head, 0), 0u) << errors[0];
    EXPECT_TRUE(linesStartingWith(printed, "OF_WARNING: ").empty()) << printed;
    EXPECT_EQ(controlValue(grabber, "brightness"), 0);
  }
}

TEST_F(CameraSettingsTest, UnusablePairsAreSkippedOneWarningEachAndTheRestApplied) {
  // One usable pair and two that are not: 5000 lies outside 0..2000, and zoom is not a control of
  // this source. Contrast must keep its 1000 while brightness still moves to -500.
  ASSERT_TRUE(CameraSettingsStore().write(kDevice, "brightness=-500;contrast=5000;zoom=3"));
  std::string printed = open();
  ASSERT_TRUE(grabber.bGrabberInited) << printed;
  const std::string tail = " for " + kDevice + " skipped: ";
  EXPECT_EQ(linesStartingWith(printed, "OF_WARNING: "),
            (std::vector<std::string>{
                "OF_WARNING: ofVideoGrabber: stored setting 'contrast=5000'" + tail +
                    "out of range 0..2000",
                "OF_WARNING: ofVideoGrabber: stored setting 'zoom=3'" + tail + "no such control"}));
  EXPECT_TRUE(linesStartingWith(printed, "OF_ERROR: ").empty()) << printed;
  EXPECT_EQ(controlValue(grabber, "brightness"), -500);
  EXPECT_EQ(controlValue(grabber, "contrast"), 1000);

  CapturedStdout out;
  // Loading by hand repeats both warnings and still returns true: skipped pairs do not count as a
  // failure.
  EXPECT_TRUE(grabber.loadSettings());
  EXPECT_EQ(linesStartingWith(out.finish(), "OF_WARNING: ").size(), 2u);
}

TEST_F(CameraSettingsTest, AStoredBrightnessDarkensTheFramesOfTheNextStart) {
  ASSERT_TRUE(open().find("No camera settings to load") != std::string::npos);
  // Shows first that the picture is nearly white without an entry, so the dark frames further down
  // must come from the stored brightness.
  ASSERT_TRUE(waitForFrame(grabber, [](double mean) { return mean > 240; }));
  grabber.close();

  ASSERT_TRUE(CameraSettingsStore().write(kDevice, "brightness=-500"));
  std::string printed = open();
  ASSERT_TRUE(grabber.bGrabberInited) << printed;
  EXPECT_EQ(printed.find("No camera settings to load"), std::string::npos) << printed;
  EXPECT_TRUE(linesStartingWith(printed, "OF_WARNING: ").empty()) << printed;
  EXPECT_TRUE(linesStartingWith(printed, "OF_ERROR: ").empty()) << printed;
  EXPECT_TRUE(waitForFrame(grabber, [](double mean) { return mean < 160; }));
}

TEST_F(CameraSettingsTest, SaveWritesEveryControlInEffectUnderTheDevicesKey) {
  open();
  ASSERT_TRUE(grabber.bGrabberInited);
  // Two of the four controls are changed. The stored text must also hold contrast=1000 and hue=0,
  // which nobody set, so a save records the full state and not just the differences.
  setControl(grabber, "brightness", -250);
  setControl(grabber, "saturation", 1500);
  CapturedStdout out;
  EXPECT_TRUE(grabber.saveSettings());
  EXPECT_EQ(out.finish(), "");

  const std::string ini = useTemporaryConfigHome() + "/marbel-rowdrift/marbel-rowdrift.ini";
  EXPECT_EQ(userSettings().fileName().toStdString(), ini);
  // Reads the file itself, which proves that the save reached the disk and not merely the memory
  // QSettings shares between its objects.
  EXPECT_NE(readFile(ini).find("ofVideoSettings-videotestsrc"), std::string::npos) << ini;
  EXPECT_EQ(storedEntry(kDevice), "brightness=-250;contrast=1000;hue=0;saturation=1500");
}

TEST_F(CameraSettingsTest, AFailedSaveNamesTheSettingsFile) {
  open();
  ASSERT_TRUE(grabber.bGrabberInited);
  // A folder where the file should be: no write can succeed, not even as root.
  const std::string ini = useTemporaryConfigHome() + "/marbel-rowdrift/marbel-rowdrift.ini";
  const std::string kept = ini + ".kept";
  std::error_code absent;
  // The file may not exist yet, for instance when this test runs alone. The error code then keeps
  // rename from throwing and records that there is nothing to put back.
  std::filesystem::rename(ini, kept, absent);
  std::filesystem::create_directories(ini);
  CapturedStdout out;
  bool saved = grabber.saveSettings();
  std::string printed = out.finish();
  // The folder is cleared away and the file put back before the checks, because a failing ASSERT
  // would return early and leave later tests without a usable settings file.
  std::filesystem::remove(ini);
  if (!absent) std::filesystem::rename(kept, ini);
  EXPECT_FALSE(saved);
  std::vector<std::string> errors = linesStartingWith(printed, "OF_ERROR: ");
  ASSERT_EQ(errors.size(), 1u) << printed;
  EXPECT_NE(errors[0].find(ini), std::string::npos) << errors[0];
}

// The grabber's side of the dialog, with a scripted dialog in place of the Qt one.
TEST_F(CameraSettingsTest, TheDialogsEndDecidesBetweenStoringAndPuttingBack) {
  // One way for the dialog to end. error serves both as the reason given and as the exception
  // text; in the throwing case result is never returned.
  struct Case {
    const char* what;
    Result result;
    bool throws;
    bool stored;
    std::string error;
  };
  const Case cases[] = {
      {"OK", Result::Accepted, false, true, ""},
      {"Cancel", Result::Rejected, false, false, ""},
      {"failed", Result::Failed, false, false, "no display"},
      {"threw", Result::Accepted, true, false, "dialog blew up"},
  };
  const std::string before = "brightness=-100;contrast=1000;hue=0;saturation=1000";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again on each turn, because the OK case replaces the entry.
    ASSERT_TRUE(CameraSettingsStore().write(kDevice, before));
    open();
    ASSERT_TRUE(grabber.bGrabberInited);
    setControl(grabber, "brightness", 200);  // not stored: the dialog starts from the entry
    int seen = 0;
    std::string seenDevice;
    ofVideoGrabber::setSettingsDialog(
        [&](const CameraSettingsDialogData& data, std::string& reason) {
          // As given: the dialog reads nothing itself.
          seen = data.controls->find("brightness")->value;
          seenDevice = data.deviceName;
          // Both controls are changed before the dialog ends in whichever way, so the endings that
          // do not store must undo real changes: brightness back to -100 and hue to 0.
          setControl(data.controls.get(), "brightness", -300);
          setControl(data.controls.get(), "hue", 400);
          if (c.throws) throw std::runtime_error(c.error);
          reason = c.error;
          return c.result;
        });
    CapturedStdout out;
    grabber.videoSettings();
    std::string printed = out.finish();
    // -100 and not 200: videoSettings applies the stored entry before it calls the dialog.
    EXPECT_EQ(seen, -100);
    EXPECT_EQ(seenDevice, kDevice);
    std::vector<std::string> errors = linesStartingWith(printed, "OF_ERROR: ");
    if (c.error.empty()) {
      EXPECT_TRUE(errors.empty()) << printed;
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{"OF_ERROR: error in  dialogue: ofVideoGrabber: " +
                                                 kDevice + ": " + c.error});
    }
    EXPECT_TRUE(linesStartingWith(printed, "OF_WARNING: ").empty()) << printed;
    EXPECT_EQ(storedEntry(kDevice),
              c.stored ? "brightness=-300;contrast=1000;hue=400;saturation=1000" : before);
    EXPECT_EQ(controlValue(grabber, "brightness"), c.stored ? -300 : -100);
    EXPECT_EQ(controlValue(grabber, "hue"), c.stored ? 400 : 0);
    grabber.close();
  }
}

TEST_F(CameraSettingsTest, ADialogIsNeverOpenedTwice) {
  open();
  ASSERT_TRUE(grabber.bGrabberInited);
  std::string inner;
  ofVideoGrabber::setSettingsDialog([&](const CameraSettingsDialogData& data, std::string&) {
    setControl(data.controls.get(), "contrast", 1200);
    CapturedStdout out;
    // Called while the outer videoSettings is still waiting for this dialog. It must return after
    // the warning; running the dialog again would nest without end.
    grabber.videoSettings();
    inner = out.finish();
    return ofVideoGrabber::SettingsDialogResult::Accepted;
  });
  grabber.videoSettings();
  EXPECT_EQ(inner,
            "OF_WARNING: ofVideoGrabber: " + kDevice + ": the settings dialog is already open\n");
  // The refused inner call does not disturb the outer one, whose OK still stores contrast=1200
  // beside the untouched values.
  EXPECT_EQ(storedEntry(kDevice), "brightness=0;contrast=1200;hue=0;saturation=1000");
}

}  // namespace
