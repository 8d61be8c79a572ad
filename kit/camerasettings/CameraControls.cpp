/*
 * Keeps the last reading of a camera's controls and checks each change against it before writing.
 * refresh() must have succeeded once before find(), set() or apply() know any control. set() looks
 * up, checks, writes and then reads everything again; apply() sends many values through applyOne()
 * and set(), in rounds that let one setting activate the control another one needs.
 */
#include "CameraControls.h"

#include <algorithm>

#include "ofLog.h"

CameraControls::~CameraControls() = default;

bool CameraControls::refresh(std::string& reason) {
  std::vector<CameraControl> fresh;
  if (!readAll(fresh, reason)) return false;
  // Replaced only after a full reading, so a failure keeps the old one. Pointers from find() do
  // not outlive this step.
  controls = std::move(fresh);
  return true;
}

const CameraControl* CameraControls::find(const std::string& name) const {
  for (const CameraControl& control : controls) {
    if (control.name == name) return &control;
  }
  return nullptr;
}

std::string CameraControls::refusal(const CameraControl& control, int value) {
  if (control.readOnly) return "read-only";
  const std::string range =
      std::to_string(control.minimum) + ".." + std::to_string(control.maximum);
  if (value < control.minimum || value > control.maximum) return "out of range " + range;
  if (control.type == CameraControl::Type::Menu) {
    auto hasIndex = [value](const CameraControl::MenuEntry& e) { return e.index == value; };
    if (std::none_of(control.menu.begin(), control.menu.end(), hasIndex)) return "no such choice";
  }
  // Steps count from the minimum, not from zero: with minimum 1 and step 2, the value 5 passes
  // (offset 4) and 4 does not (offset 3). The subtraction is done in long long because an int
  // could overflow when the minimum is negative.
  const long long offset = static_cast<long long>(value) - control.minimum;
  if (control.type == CameraControl::Type::Integer && control.step > 1 &&
      offset % control.step != 0) {
    return "not on a step of " + std::to_string(control.step) + " from " +
           std::to_string(control.minimum);
  }
  return "";
}

bool CameraControls::set(const std::string& name, int value, std::string& reason) {
  const CameraControl* control = find(name);
  if (control == nullptr) {
    reason = "no such control";
    return false;
  }
  reason = refusal(*control, value);
  if (!reason.empty()) return false;
  if (!write(*control, value, reason)) return false;
  // A change can switch other controls on or off; the old reading stands in if this fails.
  std::string ignored;
  if (!refresh(ignored)) {
    for (CameraControl& c : controls) {
      if (c.name == name) c.value = value;
    }
  }
  return true;
}

bool CameraControls::applyOne(const std::string& name, int value, std::vector<Skipped>& skipped) {
  const CameraControl* control = find(name);
  // Already at the wanted value: nothing is written or listed as skipped, and false keeps apply()
  // from counting it as progress.
  if (control != nullptr && control->value == value && !control->readOnly) return false;
  std::string reason;
  if (set(name, value, reason)) return true;
  skipped.push_back({name, value, reason});
  return false;
}

std::vector<CameraControls::Skipped> CameraControls::apply(const Values& values,
                                                           bool writeInactive) {
  std::vector<Skipped> skipped;
  Values pending = values;
  for (;;) {
    Values deferred;
    bool progress = false;
    for (const auto& [name, value] : pending) {
      // Looked up again for each entry, since a set() just before may have changed which controls
      // are inactive.
      const CameraControl* control = find(name);
      if (control != nullptr && control->inactive && control->value != value) {
        deferred.emplace(name, value);
      } else {
        progress = applyOne(name, value, skipped) || progress;
      }
    }
    if (deferred.empty()) break;
    // A further round needs at least one successful write in this one. That entry is not among the
    // deferred ones, so pending shrinks each time and the loop ends.
    if (progress) {
      pending = std::move(deferred);
      continue;
    }
    for (const auto& [name, value] : deferred) {
      if (writeInactive) {
        applyOne(name, value, skipped);
      } else {
        skipped.push_back({name, value, "inactive"});
      }
    }
    break;
  }
  return skipped;
}

CameraControls::Values CameraControls::values(bool includeInactive) const {
  Values result;
  for (const CameraControl& control : controls) {
    if (control.readOnly || (control.inactive && !includeInactive)) continue;
    result.emplace(control.name, control.value);
  }
  return result;
}

CameraControls::Values CameraControls::defaults() const {
  Values result;
  for (const CameraControl& control : controls) {
    if (!control.readOnly) result.emplace(control.name, control.defaultValue);
  }
  return result;
}

void CameraControls::warnSkipped(const std::vector<Skipped>& skipped,
                                 const std::function<std::string(const Skipped&)>& describe) {
  for (const Skipped& one : skipped) ofLog(OF_LOG_WARNING, describe(one));
}
