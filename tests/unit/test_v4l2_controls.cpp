/*
 * Exercises V4l2Controls against an in-memory camera, so listing, validating, setting and bulk
 * applying run without hardware. FakeDevice answers the control requests from a table sorted by
 * id, and makeCamera fills that table. The fixture hands the device to V4l2Controls, refreshes
 * once, and keeps a raw pointer to compare the device's state with what the controls report. Tests
 * of bad answers or odd tables build their own device instead, because they must alter it before
 * the first refresh. The last test opens real paths to cover the system's own errors.
 */
#include <gtest/gtest.h>
#include <linux/v4l2-controls.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "v4l2/V4l2ControlDevice.h"
#include "v4l2/V4l2Controls.h"

namespace {

// One row of the fake device's table.
struct FakeControl {
  uint32_t type = V4L2_CTRL_TYPE_INTEGER;
  std::string name;
  // Wider than int so that a row can describe ranges an int control cannot hold, such as a maximum
  // of 1LL << 40.
  long long minimum = 0;
  long long maximum = 0;
  unsigned long long step = 1;
  long long defaultValue = 0;
  uint32_t flags = 0;
  int value = 0;
  std::map<uint32_t, std::string> menu;   // index -> name; missing indices are holes
  std::map<uint32_t, long long> intMenu;  // index -> value of an integer menu
};

// An in-memory V4L2 device answering the control requests as a driver would.
class FakeDevice : public V4l2ControlDevice {
public:
  // Keyed and sorted by control id, which is what lets queryControl step to the next control; the
  // order in which rows are inserted has no effect.
  std::map<uint32_t, FakeControl> table;
  // Counts attempts, including those that are then refused, so 0 proves that no set request
  // arrived at all.
  int setCalls = 0;
  int failSetWith = 0;     // errno every set answers with, 0 for none
  int failQueryWith = 0;   // errno every query answers with, 0 for none
  // 0 means none, since no row in these tables has id 0.
  uint32_t failGetOf = 0;  // id whose value cannot be read
  bool repeatIds = false;  // answers every NEXT_CTRL with the first control

  std::string node() const override { return "/dev/fake-video"; }

  // Follows the V4L2 enumeration protocol: with NEXT_CTRL set, the answer is the first control
  // whose id is above the given one, and EINVAL past the last one ends the walk. Without it, the
  // id must match exactly.
  int queryControl(v4l2_query_ext_ctrl& query) override {
    if (failQueryWith != 0) return failQueryWith;
    // The flags share the id field, so they are masked off before the lookup; left in, they would
    // make the number larger than any id in the table.
    const uint32_t id = query.id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    // upper_bound is strictly greater, so passing back the id just received moves on by one
    // control, and starting from 0 gives the first row.
    auto it = (query.id & V4L2_CTRL_FLAG_NEXT_CTRL) ? table.upper_bound(id) : table.find(id);
    if (repeatIds) it = table.begin();
    if (it == table.end()) return EINVAL;
    const FakeControl& c = it->second;
    // Clears the request's flags and old contents, and zero-fills the name so that the bounded
    // copy below ends in a terminator for names shorter than the field.
    std::memset(&query, 0, sizeof query);
    query.id = it->first;
    query.type = c.type;
    std::strncpy(query.name, c.name.c_str(), sizeof query.name);
    query.minimum = c.minimum;
    query.maximum = c.maximum;
    query.step = c.step;
    query.default_value = c.defaultValue;
    query.flags = c.flags;
    return 0;
  }

  // An index without an entry gives EINVAL even when it lies between minimum and maximum, which is
  // how a driver reports a hole in a menu.
  int queryMenu(v4l2_querymenu& entry) override {
    auto it = table.find(entry.id);
    if (it == table.end()) return EINVAL;
    const FakeControl& c = it->second;
    // An integer menu answers with a number in entry.value, while a plain menu answers with text
    // in entry.name. The two share storage in a union, so only one of them is filled.
    if (c.type == V4L2_CTRL_TYPE_INTEGER_MENU && c.intMenu.count(entry.index)) {
      entry.value = c.intMenu.at(entry.index);
      return 0;
    }
    if (c.type != V4L2_CTRL_TYPE_MENU || !c.menu.count(entry.index)) return EINVAL;
    std::strncpy(reinterpret_cast<char*>(entry.name), c.menu.at(entry.index).c_str(),
                 sizeof entry.name);
    return 0;
  }

  int getControl(v4l2_control& control) override {
    auto it = table.find(control.id);
    // Class entries are tested before the write-only flag, which they also carry, so they answer
    // EINVAL and not EACCES.
    if (it == table.end() || it->second.type == V4L2_CTRL_TYPE_CTRL_CLASS) return EINVAL;
    if (it->second.flags & V4L2_CTRL_FLAG_WRITE_ONLY) return EACCES;
    if (control.id == failGetOf) return EIO;
    control.value = it->second.value;
    return 0;
  }

  // Refuses read-only and out-of-range writes, but accepts a write to an inactive control and does
  // not check steps. Tests of forced writes depend on the former; step checks must therefore come
  // from the caller.
  int setControl(v4l2_control& control) override {
    ++setCalls;
    // Returns before the table is touched, so a simulated failure leaves the old value in place.
    if (failSetWith != 0) return failSetWith;
    auto it = table.find(control.id);
    if (it == table.end()) return EINVAL;
    FakeControl& c = it->second;
    if (c.flags & V4L2_CTRL_FLAG_READ_ONLY) return EACCES;
    if (control.value < c.minimum || control.value > c.maximum) return ERANGE;
    c.value = control.value;
    // Runs after each successful set, whichever control was written, so the flags match the
    // switches when the caller next queries.
    followAutoSwitches();
    return 0;
  }

  // Reads the table directly, past getControl and its simulated failures. The id must be present,
  // as at() throws otherwise.
  int valueOf(uint32_t id) const { return table.at(id).value; }

private:
  // Like a UVC camera: an automatic mode makes its manual control inactive.
  void followAutoSwitches() {
    // A successful set needs both switches and both manual controls in the table, because these
    // lookups use at(). For example, setting automatic white balance to 0 clears the inactive flag
    // on the temperature.
    setInactive(V4L2_CID_WHITE_BALANCE_TEMPERATURE, valueOf(V4L2_CID_AUTO_WHITE_BALANCE) != 0);
    setInactive(V4L2_CID_FOCUS_ABSOLUTE, valueOf(V4L2_CID_FOCUS_AUTO) != 0);
  }
  void setInactive(uint32_t id, bool inactive) {
    uint32_t& flags = table.at(id).flags;
    flags = inactive ? (flags | V4L2_CTRL_FLAG_INACTIVE) : (flags & ~V4L2_CTRL_FLAG_INACTIVE);
  }
};

// The default comes before the flags and the current value after them, so a row with a nonzero
// value has to spell out its flags, even as 0.
FakeControl row(uint32_t type, const char* name, long long min, long long max,
                unsigned long long step, long long def, uint32_t flags = 0, int value = 0,
                std::map<uint32_t, std::string> menu = {}) {
  FakeControl c;
  c.menu = std::move(menu);
  c.type = type;
  c.name = name;
  c.minimum = min;
  c.maximum = max;
  c.step = step;
  c.defaultValue = def;
  c.flags = flags;
  c.value = value;
  return c;
}

constexpr uint32_t kClassFlags = V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_WRITE_ONLY;

// A webcam-like table with one of each case the reader must handle.
std::unique_ptr<FakeDevice> makeCamera() {
  auto device = std::make_unique<FakeDevice>();
  auto& t = device->table;
  t[V4L2_CID_USER_CLASS] = row(V4L2_CTRL_TYPE_CTRL_CLASS, "User Controls", 0, 0, 0, 0, kClassFlags);
  t[V4L2_CID_BRIGHTNESS] = row(V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 1, 0, 0, 10);
  t[V4L2_CID_CONTRAST] = row(V4L2_CTRL_TYPE_INTEGER, "Contrast", 0, 100, 5, 50, 0, 50);
  t[V4L2_CID_HUE] = row(V4L2_CTRL_TYPE_INTEGER, "Hue", -40, 40, 1, 0, V4L2_CTRL_FLAG_DISABLED);
  t[V4L2_CID_AUTO_WHITE_BALANCE] =
      row(V4L2_CTRL_TYPE_BOOLEAN, "White Balance, Automatic", 0, 1, 1, 1, 0, 1);
  t[V4L2_CID_GAIN] =
      row(V4L2_CTRL_TYPE_INTEGER, "Gain", 0, 255, 1, 32, V4L2_CTRL_FLAG_READ_ONLY, 77);
  // Index 2 is missing although the range is 0 to 3, which gives a value that passes the range
  // check but is no valid choice.
  t[V4L2_CID_POWER_LINE_FREQUENCY] = row(V4L2_CTRL_TYPE_MENU, "Power Line Frequency", 0, 3, 1, 1, 0,
                                         1, {{0, "Disabled"}, {1, "50 Hz"}, {3, "Auto"}});
  t[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = row(V4L2_CTRL_TYPE_INTEGER, "White Balance Temperature",
                                              2800, 6500, 10, 4600, V4L2_CTRL_FLAG_INACTIVE, 4600);
  t[V4L2_CID_SHARPNESS] =
      row(V4L2_CTRL_TYPE_INTEGER, "Sharpness", 0, 7, 1, 3, V4L2_CTRL_FLAG_WRITE_ONLY);
  t[V4L2_CID_CAMERA_CLASS] =
      row(V4L2_CTRL_TYPE_CTRL_CLASS, "Camera Controls", 0, 0, 0, 0, kClassFlags);
  t[V4L2_CID_EXPOSURE_AUTO] = row(V4L2_CTRL_TYPE_MENU, "Auto Exposure", 0, 3, 1, 3, 0, 3,
                                  {{1, "Manual Mode"}, {3, "Aperture Priority Mode"}});
  t[V4L2_CID_FOCUS_ABSOLUTE] =
      row(V4L2_CTRL_TYPE_INTEGER, "Focus (absolute)", 0, 250, 5, 0, V4L2_CTRL_FLAG_INACTIVE, 0);
  t[V4L2_CID_FOCUS_AUTO] =
      row(V4L2_CTRL_TYPE_BOOLEAN, "Focus, Automatic Continuous", 0, 1, 1, 1, 0, 1);
  t[V4L2_CID_IMAGE_PROC_CLASS] =
      row(V4L2_CTRL_TYPE_CTRL_CLASS, "Image Processing Controls", 0, 0, 0, 0, kClassFlags);
  // The current value 2 is a menu index, not a frequency; index 1 is a hole.
  FakeControl link = row(V4L2_CTRL_TYPE_INTEGER_MENU, "Link Frequency", 0, 2, 1, 0, 0, 2);
  link.intMenu = {{0, 336000000}, {2, 672000000}};
  t[V4L2_CID_LINK_FREQ] = link;
  t[V4L2_CID_PIXEL_RATE] =
      row(V4L2_CTRL_TYPE_INTEGER64, "Pixel Rate", 0, 1LL << 40, 1, 0, V4L2_CTRL_FLAG_READ_ONLY);
  return device;
}

// Each test gets a fresh camera and an already refreshed V4l2Controls, so changes made by one test
// do not reach another.
class V4l2ControlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto owned = makeCamera();
    // The raw pointer must be taken before the move, which leaves owned empty.
    device = owned.get();
    controls = std::make_unique<V4l2Controls>(std::move(owned));
    std::string reason;
    // A fatal failure here keeps the test body from running on an unread list.
    ASSERT_TRUE(controls->refresh(reason)) << reason;
  }

  // Looks a control up by its normalised name. A missing one is recorded as a failure and replaced
  // by a default object, so the test goes on without dereferencing null. Tests call it again after
  // a set instead of holding on to the reference.
  const CameraControl& control(const std::string& name) {
    const CameraControl* found = controls->find(name);
    EXPECT_NE(found, nullptr) << name;
    static const CameraControl none;
    return found ? *found : none;
  }

  FakeDevice* device = nullptr;  // owned by controls
  std::unique_ptr<V4l2Controls> controls;
};

// The expected order is that of the ids, and each control belongs to the class entry listed before
// it. Runs of spaces and punctuation become one underscore with none at the end: "Focus
// (absolute)" gives focus_absolute. Two of the class names come out with a small "controls", while
// "Image Processing Controls" keeps the driver's spelling.
TEST_F(V4l2ControlsTest, ListsReadableControlsByNormalisedNameUnderTheirClass) {
  std::vector<std::pair<std::string, std::string>> listed;
  for (const CameraControl& c : controls->list()) listed.emplace_back(c.name, c.group);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"brightness", "User controls"},
      {"contrast", "User controls"},
      {"white_balance_automatic", "User controls"},
      {"gain", "User controls"},
      {"power_line_frequency", "User controls"},
      {"white_balance_temperature", "User controls"},
      {"auto_exposure", "Camera controls"},
      {"focus_absolute", "Camera controls"},
      {"focus_automatic_continuous", "Camera controls"},
      {"link_frequency", "Image Processing Controls"},
  };
  // Left out: class entries, the disabled hue, write-only sharpness, the 64-bit pixel rate.
  EXPECT_EQ(listed, expected);
  // The label keeps the driver's own text; only the name is normalised.
  EXPECT_EQ(control("white_balance_automatic").label, "White Balance, Automatic");
  EXPECT_EQ(control("focus_absolute").id, static_cast<uint32_t>(V4L2_CID_FOCUS_ABSOLUTE));
}

TEST_F(V4l2ControlsTest, ReadsTypesRangesDefaultsValuesAndFlags) {
  using T = CameraControl::Type;
  struct Row {
    const char* name;
    T type;
    int min, max, step, def, value;
    bool inactive, readOnly;
  };
  // Integer menus are reported as plain menus, and their value stays the index: link_frequency
  // reads 2, not 672000000.
  const Row rows[] = {
      {"brightness", T::Integer, -64, 64, 1, 0, 10, false, false},
      {"contrast", T::Integer, 0, 100, 5, 50, 50, false, false},
      {"white_balance_automatic", T::Boolean, 0, 1, 1, 1, 1, false, false},
      {"gain", T::Integer, 0, 255, 1, 32, 77, false, true},
      {"power_line_frequency", T::Menu, 0, 3, 1, 1, 1, false, false},
      {"white_balance_temperature", T::Integer, 2800, 6500, 10, 4600, 4600, true, false},
      {"link_frequency", T::Menu, 0, 2, 1, 0, 2, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const CameraControl& c = control(row.name);
    EXPECT_EQ(c.type, row.type);
    EXPECT_EQ(c.minimum, row.min);
    EXPECT_EQ(c.maximum, row.max);
    EXPECT_EQ(c.step, row.step);
    EXPECT_EQ(c.defaultValue, row.def);
    EXPECT_EQ(c.value, row.value);
    EXPECT_EQ(c.inactive, row.inactive);
    EXPECT_EQ(c.readOnly, row.readOnly);
  }
}

TEST_F(V4l2ControlsTest, MenusSkipTheHolesAndIntegerMenusShowTheirNumbers) {
  // Flattens a menu into index and label pairs, which compare with == and print readably on
  // failure.
  auto entries = [](const CameraControl& c) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& e : c.menu) out.emplace_back(e.index, e.label);
    return out;
  };
  using Entries = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(entries(control("power_line_frequency")),
            (Entries{{0, "Disabled"}, {1, "50 Hz"}, {3, "Auto"}}));
  EXPECT_EQ(entries(control("auto_exposure")),
            (Entries{{1, "Manual Mode"}, {3, "Aperture Priority Mode"}}));
  EXPECT_EQ(entries(control("link_frequency")), (Entries{{0, "336000000"}, {2, "672000000"}}));
}

TEST_F(V4l2ControlsTest, SetReachesTheDeviceAndReadsBackWithOtherControlsFollowing) {
  std::string reason;
  ASSERT_TRUE(controls->set("brightness", -20, reason)) << reason;
  EXPECT_EQ(device->valueOf(V4L2_CID_BRIGHTNESS), -20);
  EXPECT_EQ(control("brightness").value, -20);
  // 3 lies beyond the hole at 2, so a menu value is checked against the entries and not by
  // counting them.
  ASSERT_TRUE(controls->set("power_line_frequency", 3, reason)) << reason;
  EXPECT_EQ(device->valueOf(V4L2_CID_POWER_LINE_FREQUENCY), 3);

  // Only the switch is written here, yet the temperature's flag must change too, which requires
  // set to read the other controls again.
  ASSERT_TRUE(controls->set("white_balance_automatic", 0, reason)) << reason;
  EXPECT_FALSE(control("white_balance_temperature").inactive) << "read again after the change";
  ASSERT_TRUE(controls->set("white_balance_temperature", 5000, reason)) << reason;
  EXPECT_EQ(device->valueOf(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
}

TEST_F(V4l2ControlsTest, RefusesBadValuesWithoutAskingTheDevice) {
  struct Case {
    const char* name;
    int value;
    const char* reason;
  };
  // The cases cover one past each end of a range, a value between the steps 50 and 55, menu holes
  // inside the range, and a read-only control given an otherwise valid value. Sharpness exists on
  // the device but is not listed, so it gets the same answer as the unknown zoom.
  const Case cases[] = {
      {"brightness", 65, "out of range -64..64"},
      {"brightness", -65, "out of range -64..64"},
      {"contrast", 52, "not on a step of 5 from 0"},
      {"power_line_frequency", 2, "no such choice"},
      {"link_frequency", 1, "no such choice"},
      {"white_balance_automatic", 2, "out of range 0..1"},
      {"gain", 40, "read-only"},
      {"sharpness", 1, "no such control"},
      {"zoom", 1, "no such control"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.value));
    std::string reason;
    EXPECT_FALSE(controls->set(c.name, c.value, reason));
    EXPECT_EQ(reason, c.reason);
  }
  // The reasons alone could have come from the device's errors; the zero count shows that the
  // checks happen before any request.
  EXPECT_EQ(device->setCalls, 0);
  EXPECT_EQ(device->valueOf(V4L2_CID_BRIGHTNESS), 10);
}

// The value 5 is valid, so it passes the checks made beforehand and the error comes from the
// device. The cached value must remain 10 after each failure.
TEST_F(V4l2ControlsTest, AFailingSetNamesTheControlAndTheDevicesReason) {
  for (int error : {ERANGE, EACCES, EBUSY}) {
    device->failSetWith = error;
    std::string reason;
    EXPECT_FALSE(controls->set("brightness", 5, reason));
    EXPECT_EQ(reason, std::string("cannot set 'brightness': ") + std::strerror(error));
    EXPECT_EQ(control("brightness").value, 10);
  }
  EXPECT_EQ(device->valueOf(V4L2_CID_BRIGHTNESS), 10);
}

TEST_F(V4l2ControlsTest, ApplyWaitsForAManualControlUntilItsAutomaticModeIsOff) {
  // Sorted by name, focus_absolute comes first while autofocus still makes it inactive.
  auto skipped =
      controls->apply({{"focus_absolute", 100}, {"focus_automatic_continuous", 0}}, false);
  // The streamed message is evaluated only when the check fails, so skipped[0] is not read while
  // the list is empty.
  EXPECT_TRUE(skipped.empty()) << skipped[0].name << ": " << skipped[0].reason;
  EXPECT_EQ(device->valueOf(V4L2_CID_FOCUS_ABSOLUTE), 100);
  EXPECT_EQ(device->valueOf(V4L2_CID_FOCUS_AUTO), 0);
}

TEST_F(V4l2ControlsTest, ApplySkipsWhatStaysInactiveUnlessToldToWriteIt) {
  // Automatic white balance stays on, so no later write can free the temperature. It is reported
  // as skipped, and brightness is still written.
  auto skipped = controls->apply({{"white_balance_temperature", 3000}, {"brightness", 1}}, false);
  // Fatal, because the lines below index the first element.
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].name, "white_balance_temperature");
  EXPECT_EQ(skipped[0].reason, "inactive");
  EXPECT_EQ(device->valueOf(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 4600);
  EXPECT_EQ(device->valueOf(V4L2_CID_BRIGHTNESS), 1);

  // The second argument forces the write to an inactive control. 3000 is in range and on a step of
  // 10 from 2800, so inactivity was the only obstacle.
  skipped = controls->apply({{"white_balance_temperature", 3000}}, true);
  EXPECT_TRUE(skipped.empty());
  EXPECT_EQ(device->valueOf(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 3000);
}

TEST_F(V4l2ControlsTest, ValuesKeepWhatIsInEffectAndDefaultsCoverEveryWritableControl) {
  CameraControls::Values inEffect = controls->values(false);
  EXPECT_EQ(inEffect.count("gain"), 0u) << "read-only";
  EXPECT_EQ(inEffect.count("white_balance_temperature"), 0u) << "inactive";
  EXPECT_EQ(inEffect.at("brightness"), 10);
  // Passing true includes inactive controls.
  EXPECT_EQ(controls->values(true).count("white_balance_temperature"), 1u);

  CameraControls::Values defaults = controls->defaults();
  EXPECT_EQ(defaults.count("gain"), 0u);
  EXPECT_EQ(defaults.at("brightness"), 0);
  EXPECT_EQ(defaults.at("auto_exposure"), 3);
  // Ten controls are listed and gain is read-only, which leaves nine; the inactive temperature and
  // focus are counted.
  EXPECT_EQ(defaults.size(), 9u);
}

TEST(V4l2ControlsDeviceTest, ADeviceThatAnswersBadlyGivesAReasonNotAHang) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, as none of the lambdas captures anything.
    void (*spoil)(FakeDevice&);
    std::string reason;
  };
  const Case cases[] = {
      {"query fails", [](FakeDevice& d) { d.failQueryWith = EIO; },
       std::string("cannot list the controls: ") + std::strerror(EIO)},
      {"ids repeat", [](FakeDevice& d) { d.repeatIds = true; },
       "the device lists its controls out of order"},
      {"value unreadable", [](FakeDevice& d) { d.failGetOf = V4L2_CID_CONTRAST; },
       std::string("cannot read 'contrast': ") + std::strerror(EIO)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto device = makeCamera();
    // The device must be spoiled before it is moved into the controls, and before refresh reads
    // it.
    c.spoil(*device);
    V4l2Controls controls(std::move(device));
    std::string reason;
    EXPECT_FALSE(controls.refresh(reason));
    EXPECT_EQ(reason, c.reason);
  }
}

// One unusable control must not fail the whole refresh: it is dropped and the rest stay listed. A
// stray default or a step of 0 is corrected instead, as the control itself still works.
TEST(V4l2ControlsDeviceTest, NonsenseRangesAreLeftOutAndStrayDefaultsKeptInRange) {
  auto device = makeCamera();
  device->table[V4L2_CID_BRIGHTNESS].minimum = 70;       // above its maximum
  device->table[V4L2_CID_CONTRAST].maximum = 1LL << 40;  // beyond int
  // The default 999 lies above the maximum, so it is brought down to 300, and the step of 0
  // becomes 1.
  device->table[V4L2_CID_GAMMA] = row(V4L2_CTRL_TYPE_INTEGER, "Gamma", 100, 300, 0, 999, 0, 120);
  // A menu with no entries.
  device->table[V4L2_CID_BACKLIGHT_COMPENSATION] =
      row(V4L2_CTRL_TYPE_MENU, "Backlight", 0, 2, 1, 0);
  V4l2Controls controls(std::move(device));
  std::string reason;
  ASSERT_TRUE(controls.refresh(reason)) << reason;
  EXPECT_EQ(controls.find("brightness"), nullptr);
  EXPECT_EQ(controls.find("contrast"), nullptr);
  EXPECT_EQ(controls.find("backlight"), nullptr);
  const CameraControl* gamma = controls.find("gamma");
  ASSERT_NE(gamma, nullptr);
  EXPECT_EQ(gamma->defaultValue, 300);
  EXPECT_EQ(gamma->step, 1) << "a step of 0 would never move";
}

// A missing path fails in open, which returns null. /dev/null opens normally and is found out only
// by the first control request, which it answers with ENOTTY, so a non-null result from open does
// not prove that the node is a V4L2 device.
TEST(V4l2NodeDeviceTest, ANodeThatIsMissingOrNotAV4l2DeviceSaysWhy) {
  std::string reason;
  EXPECT_EQ(V4l2Controls::open("/dev/no-such-video", reason), nullptr);
  EXPECT_EQ(reason, std::string("cannot open: ") + std::strerror(ENOENT));

  reason.clear();
  std::unique_ptr<V4l2Controls> controls = V4l2Controls::open("/dev/null", reason);
  ASSERT_NE(controls, nullptr) << reason;
  EXPECT_EQ(controls->where(), "/dev/null");
  EXPECT_FALSE(controls->refresh(reason));
  EXPECT_EQ(reason, std::string("cannot list the controls: ") + std::strerror(ENOTTY));
}

}  // namespace
