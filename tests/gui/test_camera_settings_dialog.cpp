/*
 * Tests the camera settings dialog at two levels. The fixture tests open it through the grabber's
 * videoSettings() on a live white picture, move its widgets from a script run by a timer, then
 * compare the printed output, the values in the source, the frames' brightness and what QSettings
 * holds afterwards. The widget tests build the dialog directly on a table of made-up controls,
 * which needs no grabber and no nested event loop. Stored entries outlive a test, so SetUp()
 * clears the controls' entry, while the test that stores a frame size has to remove that itself.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "CameraControls.h"
#include "CameraSettingsDialog.h"
#include "camerasettings/CameraSettingsStore.h"
#include "capture/BalanceControls.h"
#include "TestSupport.h"
#include "ofVideoGrabber.h"

namespace {

// What the dialog is handed for a webcam's controls, with no size to offer.
CameraSettingsDialogData webcamData(std::shared_ptr<CameraControls> controls,
                                    std::vector<CameraChoice> cameras = {},
                                    std::string cameraId = "") {
  // The size, the size list and the size callback stay at their defaults here; a test that wants a
  // size box fills them in afterwards.
  CameraSettingsDialogData data;
  data.controls = std::move(controls);
  data.deviceName = "Webcam-/dev/video0";
  data.cameras = std::move(cameras);
  data.cameraId = std::move(cameraId);
  return data;
}

const std::string kWhite = "videotestsrc pattern=white is-live=true";
// The name the settings of this source are stored under, not the source string itself. It is built
// from kWhite, so it must stay below it.
const std::string kDevice = kWhite + "-pipeline";

std::string storedEntry() {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "marbel-rowdrift",
                     "marbel-rowdrift");
  QVariant value = settings.value(QString::fromStdString(CameraSettingsStore::key(kDevice)));
  return value.isValid() ? value.toString().toStdString() : "<none>";
}

void storeEntry(const std::string& entry) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "marbel-rowdrift",
                     "marbel-rowdrift");
  const QString key = QString::fromStdString(CameraSettingsStore::key(kDevice));
  if (entry == "<none>") {
    settings.remove(key);
  } else {
    settings.setValue(key, QString::fromStdString(entry));
  }
  settings.sync();
}

// The frame size stored for the test source, or "<none>"; forgetSize() removes it.
std::string storedSize() {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "marbel-rowdrift",
                     "marbel-rowdrift");
  QVariant value = settings.value(QString::fromStdString(CameraSettingsStore::sizeKey(kDevice)));
  return value.isValid() ? value.toString().toStdString() : "<none>";
}

void forgetSize() {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "marbel-rowdrift",
                     "marbel-rowdrift");
  settings.remove(QString::fromStdString(CameraSettingsStore::sizeKey(kDevice)));
  settings.sync();
}

// A null box gives an empty list, so a comparison with the expected items fails instead of
// crashing.
QStringList itemsOf(QComboBox* box) {
  QStringList items;
  for (int i = 0; box != nullptr && i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// Three bytes a pixel, averaged over all channels: 255 would be a pure white frame, 0 a black one.
double meanOf(ofVideoGrabber& grabber) {
  return meanByte(grabber.getPixels(), static_cast<size_t>(grabber.width) * grabber.height * 3);
}

// Finds a widget by its type and object name. EXPECT records a failure but does not stop the test,
// and null still goes back to the caller, so a test that cannot go on without the widget needs an
// ASSERT of its own.
template <typename T>
T* child(QWidget& dialog, const char* name) {
  T* found = dialog.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// The real dialog on a live white test picture, opened through videoSettings() while a
// frame timer keeps grabbing, as the host's does.
class CameraSettingsDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Without this, an entry left by an earlier test would be applied when the dialog opens and
    // would change the values it starts from.
    storeEntry("<none>");
    // The override must be in place before initGrabber(), which opens the source.
    ofVideoGrabber::setSourceOverride(kWhite);
    installCameraSettingsDialog();
    CapturedStdout quiet;
    ASSERT_TRUE(grabber.initGrabber(640, 480, false));
    // The timer also fires inside the dialog's nested event loop, which is how frames keep coming
    // while videoSettings() blocks. lastMean changes only on a new frame, so a repeated picture is
    // not taken for a fresh one.
    QObject::connect(&frameTimer, &QTimer::timeout, [this] {
      grabber.grabFrame();
      if (grabber.isFrameNew()) lastMean = meanOf(grabber);
    });
    frameTimer.start(5);
  }
  void TearDown() override {
    // Stops the grabbing first, then takes back the two static settings, which would otherwise
    // carry over into tests that run later in this process.
    frameTimer.stop();
    ofVideoGrabber::setSettingsDialog(nullptr);
    ofVideoGrabber::setSourceOverride("");
  }

  // Calls videoSettings() and runs script on the dialog once it shows; returns what was printed.
  std::string withDialog(const std::function<void(CameraSettingsDialog&)>& script) {
    // videoSettings() does not return until the dialog closes, so the script has to run from a
    // timer inside the dialog's event loop. The timer looks for the active modal window every 10
    // ms until it finds the dialog.
    bool ran = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<CameraSettingsDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || ran) return;
      // Set before the script runs: a script that waits for frames spins the event loop, the timer
      // fires again with the dialog still active, and the script would start a second time inside
      // itself.
      ran = true;
      script(*dialog);
      // An ASSERT that fails in a script returns from the script only and can leave the dialog
      // open. Rejecting it here lets videoSettings() return, so the test fails rather than hangs.
      if (dialog->isVisible()) {
        ADD_FAILURE() << "the script left the dialog open";
        dialog->reject();
      }
    });
    watch.start(10);
    CapturedStdout out;
    grabber.videoSettings();
    std::string printed = out.finish();
    EXPECT_TRUE(ran) << "no modal settings dialog showed";
    return printed;
  }

  // Lets the event loop (and so the frame timer) run until a frame satisfies test.
  bool waitForFrame(const std::function<bool(double)>& test) {
    // A mean is never negative, so -1 means no frame yet. Resetting it keeps a frame measured
    // before the call from satisfying the test; after ten seconds without a match the wait gives
    // up and returns false.
    lastMean = -1;
    return QTest::qWaitFor([&] { return lastMean >= 0 && test(lastMean); }, 10000);
  }

  // The value read afresh from the source, so one that never reached it shows.
  int sourceValue(const char* name) {
    std::shared_ptr<CameraControls> controls = grabber.getControls();
    const CameraControl* control = controls ? controls->find(name) : nullptr;
    // INT_MIN stands for missing controls or an unknown name, a value no test expects, so the
    // comparison fails without a null pointer being followed.
    return control ? control->value : INT_MIN;
  }

  // Declared before the timer, so the timer, whose slot uses the grabber, is destroyed first.
  ofVideoGrabber grabber;
  QTimer frameTimer;
  double lastMean = -1;
};

TEST_F(CameraSettingsDialogTest, MovingBrightnessDarkensTheNextFramesAndOkStoresIt) {
  std::string printed = withDialog([&](CameraSettingsDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Camera settings \u2014 " + kWhite)
        << "the source as it was given, not the name its settings are stored under";
    EXPECT_TRUE(dialog.isModal());
    QLabel* notice = dialog.findChild<QLabel*>("notice");
    ASSERT_NE(notice, nullptr) << "a source without camera controls says so";
    // The expected text comes from BalanceControls itself, so rewording the notice does not break
    // this test.
    EXPECT_EQ(notice->text().toStdString(), BalanceControls(nullptr).notice());
    EXPECT_TRUE(waitForFrame([](double mean) { return mean > 240; })) << "white to begin with";
    QSlider* brightness = child<QSlider>(dialog, "brightness");
    ASSERT_NE(brightness, nullptr);
    // The sliders count in thousandths of the property: -500 on the slider reads "-0.50" in the
    // label beside it.
    EXPECT_EQ(brightness->minimum(), -1000);
    EXPECT_EQ(brightness->maximum(), 1000);
    EXPECT_EQ(brightness->value(), 0);
    EXPECT_EQ(child<QSlider>(dialog, "saturation")->maximum(), 2000);
    brightness->setValue(-500);
    EXPECT_EQ(sourceValue("brightness"), -500);
    EXPECT_EQ(child<QLabel>(dialog, "brightness_value")->text(), "-0.50")
        << "the property's own value";
    EXPECT_TRUE(waitForFrame([](double mean) { return mean < 160; })) << "darker while it is open";
    QTest::mouseClick(child<QDialogButtonBox>(dialog, "")->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
  });
  EXPECT_EQ(printed, "OF_WARNING: No camera settings to load\n") << "none stored before";
  // OK stores all four controls, not just the one moved: the untouched contrast, hue and
  // saturation are written at their defaults.
  EXPECT_EQ(storedEntry(), "brightness=-500;contrast=1000;hue=0;saturation=1000");
  EXPECT_EQ(sourceValue("brightness"), -500);
}

TEST_F(CameraSettingsDialogTest, EveryOtherEndingPutsTheValueBackAndStoresNothing) {
  struct Ending {
    const char* what;
    std::function<void(CameraSettingsDialog&)> end;
  };
  const Ending endings[] = {
      {"Cancel",
       [](CameraSettingsDialog& d) {
         QTest::mouseClick(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                           Qt::LeftButton);
       }},
      {"Escape", [](CameraSettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"closed", [](CameraSettingsDialog& d) { d.close(); }},
  };
  // The stored -200 differs from the default 0, which shows where the value goes back to. The
  // dialog applies -200 as it opens, the script moves it to 600, and each ending must return to
  // -200, not to 0.
  const std::string entry = "brightness=-200;contrast=1000;hue=0;saturation=1000";
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    // Written again for each ending, so a failure in one cannot upset the next.
    storeEntry(entry);
    std::string printed = withDialog([&](CameraSettingsDialog& dialog) {
      QSlider* brightness = child<QSlider>(dialog, "brightness");
      ASSERT_NE(brightness, nullptr);
      EXPECT_EQ(brightness->value(), -200) << "the stored entry is applied first";
      brightness->setValue(600);
      EXPECT_EQ(sourceValue("brightness"), 600);
      ending.end(dialog);
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(sourceValue("brightness"), -200);
    EXPECT_EQ(storedEntry(), entry);
  }
}

TEST_F(CameraSettingsDialogTest, DefaultsResetsEverySlider) {
  // All four values are away from their defaults, so a slider that the button missed would show.
  storeEntry("brightness=-300;contrast=1500;hue=200;saturation=500");
  withDialog([&](CameraSettingsDialog& dialog) {
    EXPECT_EQ(child<QSlider>(dialog, "contrast")->value(), 1500);
    QTest::mouseClick(child<QPushButton>(dialog, "defaults"), Qt::LeftButton);
    // Two loops because the defaults differ: 0 for brightness and hue, 1000, shown as 1.00, for
    // contrast and saturation.
    for (const char* name : {"brightness", "hue"}) {
      EXPECT_EQ(child<QSlider>(dialog, name)->value(), 0) << name;
      EXPECT_EQ(sourceValue(name), 0) << name;
    }
    for (const char* name : {"contrast", "saturation"}) {
      EXPECT_EQ(child<QSlider>(dialog, name)->value(), 1000) << name;
      EXPECT_EQ(sourceValue(name), 1000) << name;
    }
    EXPECT_EQ(child<QLabel>(dialog, "contrast_value")->text(), "1.00");
    EXPECT_EQ(child<QLabel>(dialog, "saturation_value")->text(), "1.00");
    // The reset reaches the source at once but the store only when the dialog is accepted, which
    // is what the check after it relies on.
    dialog.accept();
  });
  EXPECT_EQ(storedEntry(), "brightness=0;contrast=1000;hue=0;saturation=1000");
}

// Camera controls as a V4L2 camera offers them; no camera exists here, so a table stands in.
class TableControls : public CameraControls {
public:
  // Plays the device's own memory: readAll() copies it out whole and write() changes it in place.
  // The tests fill it first and then call refresh() before they hand the controls to a dialog.
  std::vector<CameraControl> table;
  std::string where() const override { return "/dev/table"; }

protected:
  bool readAll(std::vector<CameraControl>& out, std::string&) override {
    out = table;
    return true;
  }
  // Stores the value exactly as given, without clamping or rounding, so any rounding a test sees
  // was done before this call. It needs both focus controls in the table, because at() throws when
  // one is missing.
  bool write(const CameraControl& control, int value, std::string&) override {
    for (CameraControl& c : table) {
      if (c.name == control.name) c.value = value;
    }
    // Autofocus makes the manual focus inactive, as on a webcam.
    at("focus_absolute").inactive = at("focus_automatic_continuous").value != 0;
    return true;
  }

private:
  CameraControl& at(const std::string& name) {
    for (CameraControl& c : table) {
      if (c.name == name) return c;
    }
    throw std::out_of_range(name);
  }
};

// Uses the name as the label too, and leaves step, menu, readOnly and inactive at their defaults
// for a test to set on the table afterwards.
CameraControl makeControl(const char* name, const char* group, CameraControl::Type type, int min,
                          int max, int def, int value) {
  CameraControl c;
  c.name = name;
  c.label = name;
  c.group = group;
  c.type = type;
  c.minimum = min;
  c.maximum = max;
  c.defaultValue = def;
  c.value = value;
  return c;
}

TEST(CameraSettingsDialogWidgets, CameraControlsGetAnEditorOfTheirKindGroupedByClass) {
  using T = CameraControl::Type;
  auto controls = std::make_shared<TableControls>();
  controls->table = {
      makeControl("sharpness", "User controls", T::Integer, 0, 7, 3, 5),
      makeControl("gain", "User controls", T::Integer, 0, 255, 32, 77),
      makeControl("power_line_frequency", "User controls", T::Menu, 0, 3, 1, 3),
      makeControl("focus_automatic_continuous", "Camera controls", T::Boolean, 0, 1, 1, 1),
      makeControl("focus_absolute", "Camera controls", T::Integer, 0, 250, 0, 100),
  };
  // These indexes follow the order of the table above: 1 is gain, 2 the power line menu, 4 the
  // manual focus. A row added in between shifts them.
  controls->table[1].readOnly = true;
  // The menu has no value 2, so an item's position is not its value: "Auto" is the third item, at
  // index 2, but stands for 3.
  controls->table[2].menu = {{0, "Disabled"}, {1, "50 Hz"}, {3, "Auto"}};
  controls->table[4].step = 5;
  controls->table[4].inactive = true;
  std::string reason;
  ASSERT_TRUE(controls->refresh(reason));

  // show() returns at once, unlike videoSettings(), so the widgets can be worked from
  // straight-line code.
  CameraSettingsDialog dialog(webcamData(controls));
  dialog.show();
  QStringList groups;
  for (QGroupBox* box : dialog.findChildren<QGroupBox*>()) groups << box->title();
  EXPECT_EQ(groups, (QStringList{"User controls", "Camera controls"}));
  EXPECT_EQ(dialog.findChild<QWidget*>("gain"), nullptr) << "read-only controls are left out";
  EXPECT_EQ(dialog.findChild<QLabel*>("notice"), nullptr) << "a camera's own controls need no note";

  QComboBox* menu = child<QComboBox>(dialog, "power_line_frequency");
  QCheckBox* autofocus = child<QCheckBox>(dialog, "focus_automatic_continuous");
  QSlider* focus = child<QSlider>(dialog, "focus_absolute");
  ASSERT_TRUE(menu && autofocus && focus);
  EXPECT_EQ(menu->count(), 3);
  EXPECT_EQ(menu->currentText(), "Auto");
  EXPECT_TRUE(autofocus->isChecked());
  EXPECT_FALSE(focus->isEnabled()) << "inactive while autofocus is on";

  // Unticking goes through write(), which clears the manual focus's inactive flag; the dialog must
  // then pick up that change to a control other than the one edited.
  autofocus->setChecked(false);
  EXPECT_TRUE(focus->isEnabled());
  focus->setValue(123);
  // 123 lies between the steps 120 and 125 and goes to the nearer one. The slider must follow to
  // 125 as well, so that it shows the value really set.
  EXPECT_EQ(controls->find("focus_absolute")->value, 125) << "kept on a step of 5";
  EXPECT_EQ(focus->value(), 125);
  menu->setCurrentIndex(1);
  EXPECT_EQ(controls->find("power_line_frequency")->value, 1);

  QTest::mouseClick(child<QPushButton>(dialog, "defaults"), Qt::LeftButton);
  EXPECT_EQ(menu->currentText(), "50 Hz");
  EXPECT_TRUE(autofocus->isChecked());
  EXPECT_FALSE(focus->isEnabled());
  EXPECT_EQ(controls->find("sharpness")->value, 3);
  EXPECT_EQ(controls->find("focus_absolute")->value, 0) << "reset even though inactive";
  // Still 77 and not its default of 32: a read-only control is skipped by the reset.
  EXPECT_EQ(controls->find("gain")->value, 77);
}

// The test source offers any size: the common ones, the one in use selected. OK reopens it
// at the size chosen with the controls as set; Cancel leaves size and store alone.
TEST_F(CameraSettingsDialogTest, TheSizeBoxReopensAtTheSizeChosenOnOkOnly) {
  // SetUp() clears only the controls' entry, so a stored size has to be removed here, and again at
  // the end for the tests that follow.
  forgetSize();
  std::string printed = withDialog([&](CameraSettingsDialog& dialog) {
    QComboBox* size = child<QComboBox>(dialog, "size");
    QComboBox* camera = child<QComboBox>(dialog, "camera");
    ASSERT_TRUE(size && camera);
    EXPECT_TRUE(size->isEnabled());
    EXPECT_EQ(itemsOf(size), (QStringList{"3840 × 2160", "2560 × 1440", "1920 × 1080",
                                          "1600 × 1200", "1280 × 960", "1280 × 720", "1024 × 768",
                                          "800 × 600", "640 × 480", "320 × 240", "160 × 120"}));
    EXPECT_EQ(size->currentText(), "640 × 480");
    // Both positions are mapped to the dialog's coordinates, since the two boxes need not share a
    // parent widget.
    EXPECT_GT(size->mapTo(&dialog, QPoint()).y(), camera->mapTo(&dialog, QPoint()).y())
        << "under the camera choice";
    size->setCurrentIndex(size->findText("1280 × 720"));
    child<QSlider>(dialog, "brightness")->setValue(-500);
    EXPECT_EQ(grabber.width, 640) << "nothing reopens before OK";
    QTest::mouseClick(child<QDialogButtonBox>(dialog, "")->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
  });
  EXPECT_EQ(printed, "OF_WARNING: No camera settings to load\n");
  EXPECT_EQ(grabber.width, 1280);
  EXPECT_EQ(grabber.height, 720);
  // Stored with a plain letter x, unlike the × shown in the box, and under a key of its own beside
  // the controls' entry.
  EXPECT_EQ(storedSize(), "1280x720");
  EXPECT_EQ(storedEntry(), "brightness=-500;contrast=1000;hue=0;saturation=1000")
      << "the entry keeps its own text";
  EXPECT_EQ(sourceValue("brightness"), -500) << "the stored controls applied again";
  // The upper bound rules out plain white, which would mean the brightness was lost in the
  // reopening; the lower one rules out black frames.
  EXPECT_TRUE(waitForFrame([](double mean) { return mean > 100 && mean < 160; }))
      << "darkened frames of the new size";

  printed = withDialog([&](CameraSettingsDialog& dialog) {
    QComboBox* size = child<QComboBox>(dialog, "size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->currentText(), "1280 × 720");
    size->setCurrentIndex(size->findText("320 × 240"));
    QTest::mouseClick(child<QDialogButtonBox>(dialog, "")->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
  });
  // Nothing is printed this time, because the first OK left an entry to load.
  EXPECT_EQ(printed, "");
  EXPECT_EQ(grabber.width, 1280);
  EXPECT_EQ(storedSize(), "1280x720");
  EXPECT_TRUE(waitForFrame([](double mean) { return mean > 100 && mean < 160; }));
  forgetSize();
}

// The title names the camera as the camera choice and the status line do; a camera not among
// the choices by the name its settings are stored under. A camera's own controls read as
// they come.
TEST(CameraSettingsDialogWidgets, TheTitleNamesTheCameraAsTheCameraChoiceDoes) {
  auto controls = std::make_shared<TableControls>();
  controls->table = {
      makeControl("gain", "User controls", CameraControl::Type::Integer, 0, 255, 32, 77)};
  std::string reason;
  ASSERT_TRUE(controls->refresh(reason));
  const std::vector<CameraChoice> cameras = {{"v4l2:/dev/video0", "Webcam"},
                                             {"v4l2:/dev/video2", "Document camera"}};
  const struct {
    std::string id;
    std::string title;
  } cases[] = {{"v4l2:/dev/video2", "Camera settings \u2014 Document camera"},
               {"v4l2:/dev/video9", "Camera settings \u2014 Webcam-/dev/video0"}};
  // The first id is among the cameras and gives that camera's name; the second is not, so the
  // title falls back to deviceName.
  for (const auto& c : cases) {
    CameraSettingsDialogData data = webcamData(controls, cameras, c.id);
    CameraSettingsDialog dialog(data);
    EXPECT_EQ(dialog.windowTitle().toStdString(), c.title);
    EXPECT_EQ(child<QLabel>(dialog, "gain_value")->text(), "77");
  }
}

TEST(CameraSettingsDialogWidgets, TheSizeBoxHoldsTheSizeInUseAndIsOffWithoutAChoice) {
  auto controls = std::make_shared<TableControls>();
  std::string reason;
  ASSERT_TRUE(controls->refresh(reason));
  const std::vector<FrameSize> two = {{1920, 1080}, {1280, 720}};
  struct Case {
    const char* what;
    std::vector<FrameSize> sizes;
    bool fixed;
    bool chooser;
    QStringList items;
    bool enabled;
  };
  // The size in use, 640 × 480, is in none of the lists, so the first case adds it after the
  // offered ones. The box is on only with more than one size offered, no fixed size and a
  // callback; when it is off it holds just the size in use.
  const Case cases[] = {
      {"sizes offered, the one in use among them",
       two,
       false,
       true,
       {"1920 × 1080", "1280 × 720", "640 × 480"},
       true},
      {"no size list", {}, false, true, {"640 × 480"}, false},
      {"only one size", {{1280, 720}}, false, true, {"640 × 480"}, false},
      {"fixed for the run", two, true, true, {"640 × 480"}, false},
      {"nothing to tell the choice to", two, false, false, {"640 × 480"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the dialog, so it outlives the callback that fills it by reference.
    std::vector<FrameSize> chosen;
    CameraSettingsDialogData data = webcamData(controls);
    data.sizes = c.sizes;
    data.size = {640, 480};
    data.sizeFixed = c.fixed;
    if (c.chooser) data.chooseSize = [&chosen](const FrameSize& size) { chosen.push_back(size); };
    CameraSettingsDialog dialog(data);
    QComboBox* size = child<QComboBox>(dialog, "size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(itemsOf(size), c.items);
    EXPECT_EQ(size->currentText(), "640 × 480");
    EXPECT_EQ(size->isEnabled(), c.enabled);
    EXPECT_TRUE(chosen.empty()) << "showing the size in use chooses nothing";
    if (c.enabled) {
      // The box starts on the last item, so index 0 is a real change and must reach the callback
      // exactly once.
      size->setCurrentIndex(0);
      ASSERT_EQ(chosen.size(), 1u);
      EXPECT_EQ(chosen[0].width, 1920);
      EXPECT_EQ(chosen[0].height, 1080);
    }
  }
  CameraSettingsDialog unknown(webcamData(controls));
  EXPECT_EQ(unknown.findChild<QComboBox*>("size"), nullptr) << "no size known, no box";
}

}  // namespace
