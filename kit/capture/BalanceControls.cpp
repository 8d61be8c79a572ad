/*
 * Offers four double properties of a GStreamer element as integer controls. readAll() has
 * describe() check, scale and read each property; write() later uses the name stored in the
 * control and undoes the scaling. Only readAll() tests for a missing element, so describe() and
 * write() need one to be set.
 */
#include "BalanceControls.h"

#include <cmath>

namespace {

const char* const kProperties[] = {"brightness", "contrast", "hue", "saturation"};
const char* const kLabels[] = {"Brightness", "Contrast", "Hue", "Saturation"};

// Keeps lround() far from overflow whatever range an element declares.
bool scalable(double value) { return std::isfinite(value) && std::fabs(value) <= 1e6; }

// Rounds to the nearest step instead of cutting off. With the 1e6 limit checked first, the result
// is at most 1e9, which fits a 32-bit int.
int scaled(double value) { return static_cast<int>(std::lround(value * BalanceControls::kScale)); }

}  // namespace

BalanceControls::BalanceControls(GstElementPtr balance) : element(std::move(balance)) {}

std::string BalanceControls::where() const {
  if (!element) return "videobalance";
  GCharPtr name(gst_object_get_name(GST_OBJECT(element.get())));
  return name ? name.get() : "videobalance";
}

std::string BalanceControls::notice() const {
  return "This source has no camera controls of its own: only the colour balance of its "
         "picture can be changed.";
}

bool BalanceControls::readAll(std::vector<CameraControl>& controls, std::string& reason) {
  if (!element) {
    reason = "no videobalance element";
    return false;
  }
  // The index pairs each property with its label, so both tables must keep the same order; ids run
  // from 1 to 4.
  for (uint32_t i = 0; i < 4; ++i) {
    CameraControl control;
    if (!describe(kProperties[i], i + 1, control, reason)) return false;
    control.label = kLabels[i];
    controls.push_back(std::move(control));
  }
  return true;
}

bool BalanceControls::describe(const char* property, uint32_t id, CameraControl& control,
                               std::string& reason) const {
  GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()), property);
  const GParamFlags needed = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_WRITABLE);
  // The type must be exactly double, because g_object_get() below writes through an untyped
  // pointer to a double.
  if (spec == nullptr || !G_IS_PARAM_SPEC_DOUBLE(spec) || (spec->flags & needed) != needed) {
    reason = std::string("no adjustable double property '") + property + "'";
    return false;
  }
  const GParamSpecDouble* range = G_PARAM_SPEC_DOUBLE(spec);
  if (!scalable(range->minimum) || !scalable(range->maximum)) {
    reason = std::string("the range of '") + property + "' is too wide for a slider";
    return false;
  }
  double value = 0.0;
  g_object_get(element.get(), property, &value, nullptr);
  control.name = property;
  control.group = "User controls";
  control.id = id;
  control.unit = BalanceControls::kScale;
  control.minimum = scaled(range->minimum);
  control.maximum = scaled(range->maximum);
  control.defaultValue = scaled(range->default_value);
  // A current value that is not finite or is beyond the limit shows as the default.
  control.value = scalable(value) ? scaled(value) : control.defaultValue;
  return true;
}

bool BalanceControls::write(const CameraControl& control, int value, std::string& /*reason*/) {
  // The cast comes before the division, so -250 gives -0.25 and not 0, and the variadic call gets
  // the double it expects.
  g_object_set(element.get(), control.name.c_str(), static_cast<double>(value) / kScale, nullptr);
  return true;
}
