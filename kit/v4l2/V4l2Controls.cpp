/*
 * Lists a V4L2 device's controls as CameraControl records and writes single values back. readAll()
 * walks the controls in rising id order; describe() turns each answer into a record or drops it,
 * and readValue() adds the current value. Class entries met on the way leave their titles in
 * classNames, from which groupOf() names the groups of later controls. Requests go through
 * V4l2ControlDevice, so a test can stand in for the hardware.
 */
#include "V4l2Controls.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

#include "V4l2NodeDevice.h"

namespace {

// Bounds against a device that never stops answering.
constexpr int kMaxControls = 1024;
constexpr long long kMaxMenuEntries = 256;

// The length is bounded by the array, so a name that fills it without a terminator is not read
// past its end.
std::string textOf(const char* chars, size_t size) {
  return std::string(chars, strnlen(chars, size));
}

// "White Balance Temperature, Auto" -> "white_balance_temperature_auto".
std::string normalisedName(const std::string& label) {
  std::string name;
  for (unsigned char c : label) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      name += static_cast<char>(c);
    } else if (c >= 'A' && c <= 'Z') {
      name += static_cast<char>(c - 'A' + 'a');
    } else if (!name.empty() && name.back() != '_') {
      // A run of other characters becomes one underscore, and none is put at the front, so at most
      // one is left to remove at the end.
      name += '_';
    }
  }
  if (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

bool fitsInt(long long value) { return value >= INT_MIN && value <= INT_MAX; }

// Other types, such as buttons, strings and 64-bit integers, are refused, and describe() then
// drops the control.
bool typeOf(uint32_t v4l2Type, CameraControl::Type& type) {
  switch (v4l2Type) {
    case V4L2_CTRL_TYPE_INTEGER: type = CameraControl::Type::Integer; return true;
    case V4L2_CTRL_TYPE_BOOLEAN: type = CameraControl::Type::Boolean; return true;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU: type = CameraControl::Type::Menu; return true;
    default: return false;
  }
}

// A write-only control has no value to read, and one failed read would end the whole listing in
// readAll().
bool isLeftOut(const v4l2_query_ext_ctrl& query) {
  return (query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_WRITE_ONLY)) != 0;
}

}  // namespace

std::unique_ptr<V4l2Controls> V4l2Controls::open(const std::string& node, std::string& reason) {
  std::unique_ptr<V4l2NodeDevice> device = V4l2NodeDevice::open(node, reason);
  if (!device) return nullptr;
  return std::make_unique<V4l2Controls>(std::move(device));
}

V4l2Controls::V4l2Controls(std::unique_ptr<V4l2ControlDevice> device) : device(std::move(device)) {}

// An empty name leaves out the quoted part, for errors that concern no single control.
std::string V4l2Controls::errorText(const char* what, const std::string& name, int error) {
  return std::string(what) + (name.empty() ? "" : " '" + name + "'") + ": " + std::strerror(error);
}

// The flag asks for the first control with an id above after, so 0 starts the walk. The structure
// is cleared because the kernel expects its reserved fields to be zero.
int V4l2Controls::queryNext(uint32_t after, v4l2_query_ext_ctrl& query) {
  std::memset(&query, 0, sizeof query);
  query.id = after | V4L2_CTRL_FLAG_NEXT_CTRL;
  return device->queryControl(query);
}

// Appends to controls without clearing it; on failure the controls read so far stay in it.
bool V4l2Controls::readAll(std::vector<CameraControl>& controls, std::string& reason) {
  std::set<std::string> names;
  uint32_t last = 0;
  for (int count = 0; count < kMaxControls; ++count) {
    v4l2_query_ext_ctrl query;
    int error = queryNext(last, query);
    if (error == EINVAL) return true;  // past the last control
    if (error != 0) {
      reason = errorText("cannot list the controls", "", error);
      return false;
    }
    // Ids must rise strictly, or a device that repeats itself would fill the list with the same
    // controls up to the limit.
    if (query.id <= last) {
      reason = "the device lists its controls out of order";
      return false;
    }
    // Set before the control can be skipped, since the walk must move past dropped ones too.
    last = query.id;
    CameraControl control;
    if (!describe(query, control)) continue;
    if (!readValue(control, reason)) return false;
    // Two labels may fold into one name; the id keeps the second apart.
    if (!names.insert(control.name).second) control.name += "_" + std::to_string(control.id);
    // Records a name that just got its id appended; for other names this changes nothing.
    names.insert(control.name);
    controls.push_back(std::move(control));
  }
  reason = "the device lists more than " + std::to_string(kMaxControls) + " controls";
  return false;
}

bool V4l2Controls::describe(const v4l2_query_ext_ctrl& query, CameraControl& control) {
  control.label = textOf(query.name, sizeof query.name);
  control.id = query.id;
  if (query.type == V4L2_CTRL_TYPE_CTRL_CLASS) {
    // A class entry is a heading, not a setting. Its id is lower than those of its members, so the
    // title is known before groupOf() needs it.
    classNames[V4L2_CTRL_ID2CLASS(query.id)] = control.label;
    return false;
  }
  if (isLeftOut(query) || !typeOf(query.type, control.type)) return false;
  // Checked before the casts below, which would otherwise cut 64-bit bounds down to wrong values.
  if (!fitsInt(query.minimum) || !fitsInt(query.maximum) || query.minimum > query.maximum) {
    return false;
  }
  control.name = normalisedName(control.label);
  if (control.name.empty()) control.name = "control_" + std::to_string(query.id);
  control.group = groupOf(query.id);
  control.minimum = static_cast<int>(query.minimum);
  control.maximum = static_cast<int>(query.maximum);
  // A step of zero or one too large for an int becomes 1.
  control.step = query.step >= 1 && query.step <= INT_MAX ? static_cast<int>(query.step) : 1;
  // A default outside the range moves to the nearer bound: with 0..100, 120 becomes 100 and -5
  // becomes 0.
  long long fallback = query.default_value < query.minimum ? query.minimum : query.maximum;
  bool defaultInRange =
      query.default_value >= query.minimum && query.default_value <= query.maximum;
  control.defaultValue = static_cast<int>(defaultInRange ? query.default_value : fallback);
  control.inactive = (query.flags & V4L2_CTRL_FLAG_INACTIVE) != 0;
  // A grabbed control is held by the driver for now, for instance while streaming, so it counts as
  // read-only as of this reading.
  control.readOnly = (query.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED)) != 0;
  if (control.type == CameraControl::Type::Boolean) {
    control.minimum = 0;
    control.maximum = 1;
    control.step = 1;
    control.defaultValue = control.defaultValue != 0 ? 1 : 0;
  }
  // A menu that offers no entry at all is dropped, as there would be nothing to choose.
  return control.type != CameraControl::Type::Menu || readMenu(query, control);
}

bool V4l2Controls::readMenu(const v4l2_query_ext_ctrl& query, CameraControl& control) {
  // Limits the number of requests, not of entries found: a menu of 0..1000 is asked for 0 to 255.
  long long last = std::min<long long>(query.maximum, query.minimum + kMaxMenuEntries - 1);
  for (long long index = query.minimum; index <= last; ++index) {
    v4l2_querymenu entry;
    std::memset(&entry, 0, sizeof entry);
    entry.id = query.id;
    entry.index = static_cast<uint32_t>(index);
    // Menus may have holes: the device refuses the indices it does not offer.
    if (index < 0 || device->queryMenu(entry) != 0) continue;
    std::string label = query.type == V4L2_CTRL_TYPE_INTEGER_MENU
                            ? std::to_string(entry.value)
                            : textOf(reinterpret_cast<const char*>(entry.name), sizeof entry.name);
    // The device's own index is stored with the label, because holes make it differ from the
    // position in the list.
    control.menu.push_back({static_cast<int>(index), label});
  }
  return !control.menu.empty();
}

bool V4l2Controls::readValue(CameraControl& control, std::string& reason) {
  v4l2_control request{};
  request.id = control.id;
  int error = device->getControl(request);
  if (error != 0) {
    reason = errorText("cannot read", control.name, error);
    return false;
  }
  control.value = request.value;
  return true;
}

// The user and camera classes have fixed titles; others use the one the device gave, or a general
// title if it gave none or an empty one.
std::string V4l2Controls::groupOf(uint32_t id) const {
  uint32_t controlClass = V4L2_CTRL_ID2CLASS(id);
  if (controlClass == V4L2_CTRL_CLASS_USER) return "User controls";
  if (controlClass == V4L2_CTRL_CLASS_CAMERA) return "Camera controls";
  auto named = classNames.find(controlClass);
  return named != classNames.end() && !named->second.empty() ? named->second : "Other controls";
}

// Passes value to the device as given. control stays unchanged, its value field included, and
// reason is touched only on failure.
bool V4l2Controls::write(const CameraControl& control, int value, std::string& reason) {
  v4l2_control request{};
  request.id = control.id;
  request.value = value;
  int error = device->setControl(request);
  if (error != 0) reason = errorText("cannot set", control.name, error);
  return error == 0;
}
