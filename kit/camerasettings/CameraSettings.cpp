/*
 * Keeps one camera's controls in step with the settings stored under its device name. attach()
 * supplies the way to open the controls, which happens at the first refreshControls() and lasts
 * until detach(). Loading decodes the stored entry and applies it to refreshed controls; saving
 * refreshes them and encodes their values. The dialog runs on top of both: the stored entry is
 * applied first, then the changes are either saved or put back, and a newly chosen camera or size
 * is handed to the caller in the outcome.
 */
#include "CameraSettings.h"

#include <exception>
#include <optional>

#include "CameraSettingsCodec.h"
#include "CameraSettingsStore.h"
#include "FrameSizeText.h"
#include "base/EchoedText.h"
#include "ofLog.h"

namespace {

// Code of "Error applying stored settings" and "Error getting camera settings".
constexpr int kControlsUnreadable = -4;

}  // namespace

void CameraSettings::attach(ControlsOpener opener, const std::string& device) {
  // Drops the controls of the device before, as refreshControls() would otherwise go on using them
  // instead of calling the new opener.
  detach();
  openControls = std::move(opener);
  deviceName = device;
}

void CameraSettings::detach() {
  controls.reset();
  openControls = nullptr;
  deviceName.clear();
}

bool CameraSettings::refreshControls(std::string& reason) {
  if (!openControls) {
    reason = "no camera is open";
    return false;
  }
  // Opened once and kept; when the opener gives nothing, the next call tries again.
  if (!controls) controls = openControls(reason);
  return controls && controls->refresh(reason);
}

// The caller shares ownership, so the controls it got outlive a detach().
std::shared_ptr<CameraControls> CameraSettings::readControls() {
  std::string reason;
  return refreshControls(reason) ? controls : nullptr;
}

// Reads and decodes the stored entry; false (after saying why) when there is none to apply.
bool CameraSettings::readEntry(CameraControls::Values& values, bool warnWhenNone) const {
  std::optional<std::string> text = CameraSettingsStore().read(deviceName);
  if (!text) {
    if (warnWhenNone) ofLog(OF_LOG_WARNING, "No camera settings to load");
    return false;
  }
  std::string reason;
  // An entry that cannot be decoded is reported even when warnWhenNone is false, which silences
  // only the case of no entry.
  int code = CameraSettingsCodec::decode(*text, values, reason);
  if (code == CameraSettingsCodec::kOk) return true;
  reportApplyError(code, reason);
  return false;
}

// Uses controls unchecked, so a successful refreshControls() must come first. A setting that is
// skipped is only warned about and does not make the load fail.
void CameraSettings::applyEntry(const CameraControls::Values& values) {
  CameraControls::warnSkipped(controls->apply(values, false), [this](const auto& skipped) {
    return "ofVideoGrabber: stored setting '" + skipped.name + "=" + std::to_string(skipped.value) +
           "' for " + echoedText(deviceName) + " skipped: " + skipped.reason;
  });
}

void CameraSettings::reportApplyError(int code, const std::string& reason) const {
  ofLog(OF_LOG_ERROR, "Error applying stored settings %i: ofVideoGrabber: %s: %s", code,
        echoedText(deviceName).c_str(), reason.c_str());
}

bool CameraSettings::load() { return loadEntry(true); }

bool CameraSettings::loadIfStored() { return loadEntry(false); }

bool CameraSettings::loadEntry(bool warnWhenNone) {
  if (!openControls || deviceName.empty()) return false;
  CameraControls::Values values;
  // Read before the controls are touched, so a camera without a usable entry is not opened for
  // nothing.
  if (!readEntry(values, warnWhenNone)) return false;
  std::string reason;
  if (!refreshControls(reason)) {
    reportApplyError(kControlsUnreadable, reason);
    return false;
  }
  applyEntry(values);
  return true;
}

bool CameraSettings::save() {
  if (!openControls || deviceName.empty()) return false;
  std::string reason;
  if (!refreshControls(reason)) {
    ofLog(OF_LOG_ERROR, "Error getting camera settings %i: ofVideoGrabber: %s: %s",
          kControlsUnreadable, echoedText(deviceName).c_str(), reason.c_str());
    return false;
  }
  return CameraSettingsStore().write(deviceName,
                                     CameraSettingsCodec::encode(controls->values(false)));
}

CameraSettings::DialogOutcome CameraSettings::showDialog(const Dialog& registered,
                                                         const std::vector<CameraChoice>& cameras,
                                                         const std::string& cameraId,
                                                         const SizeOffer& offer) {
  // A copy: the dialog may replace the registered one while it runs.
  const Dialog dialog = registered;
  if (!dialog || !openControls) return {};
  // Code run by the dialog can come back here; a second dialog would apply the stored entry over
  // the changes being made in the first.
  if (dialogOpen) {
    ofLog(OF_LOG_WARNING, "ofVideoGrabber: %s: the settings dialog is already open",
          echoedText(deviceName).c_str());
    return {};
  }
  return runDialog(dialog, cameras, cameraId, offer);
}

// Needs only the device name, not an opener as save() does, since no control is read.
bool CameraSettings::storeSize(const FrameSize& size) {
  if (deviceName.empty()) return false;
  return CameraSettingsStore().writeSize(deviceName, frameSizeText(size));
}

CameraSettings::DialogOutcome CameraSettings::runDialog(const Dialog& dialog,
                                                        const std::vector<CameraChoice>& cameras,
                                                        const std::string& cameraId,
                                                        const SizeOffer& offer) {
  // The one reading of the controls before the dialog: applying the entry keeps it current.
  std::string reason;
  // A failure is not returned at once: the stored entry is still read, so that settings which
  // could not be applied are reported too.
  const bool readable = refreshControls(reason);
  CameraControls::Values stored;
  if (!deviceName.empty() && readEntry(stored)) {
    if (readable) {
      applyEntry(stored);
    } else {
      reportApplyError(kControlsUnreadable, reason);
    }
  }
  if (!readable) {
    reportDialogError(deviceName, reason);
    return {};
  }
  // The dialog's callbacks write to these two locals by reference, so they may be called only
  // until the dialog returns.
  std::string chosen;
  // Starts as the current size, so a dialog that never reports a size counts as no change.
  FrameSize chosenSize = offer.current;
  // Held here too: the capture may be closed while the dialog runs.
  const CameraSettingsDialogData data{controls,
                                      deviceName,
                                      cameras,
                                      cameraId,
                                      [&chosen](const std::string& id) { chosen = id; },
                                      controls->notice(),
                                      offer.sizes,
                                      offer.current,
                                      offer.fixed,
                                      [&chosenSize](const FrameSize& size) { chosenSize = size; }};
  // Taken after the stored entry was applied, so cancelling goes back to the stored settings and
  // not to what the camera held before the dialog.
  const CameraControls::Values earlier = data.controls->values(true);
  DialogResult result = callDialog(dialog, data, reason);
  // Switching cameras keeps nothing of this one's unconfirmed changes, as Cancel does.
  if (result == DialogResult::Accepted && chosen.empty()) {
    // Works on the members, not on data: if the capture was detached meanwhile and not attached
    // again, nothing is saved.
    save();
    DialogOutcome outcome;
    // The size is only handed back, neither applied nor stored here; a fixed, unchanged or
    // unusable one is left out.
    if (!offer.fixed && chosenSize != offer.current && isUsableFrameSize(chosenSize)) {
      outcome.size = chosenSize;
    }
    return outcome;
  }
  if (result == DialogResult::Failed) reportDialogError(data.deviceName, reason);
  // Goes through data.controls because a detach() during the dialog resets the member.
  putBack(*data.controls, earlier);
  DialogOutcome outcome;
  // Picking the camera already shown is no switch, so its id is not passed on.
  if (chosen != cameraId) outcome.camera = chosen;
  return outcome;
}

CameraSettings::DialogResult CameraSettings::callDialog(const Dialog& dialog,
                                                        const CameraSettingsDialogData& data,
                                                        std::string& reason) {
  dialogOpen = true;
  // Stays Failed when the dialog throws, and the exception's message then becomes the reason.
  DialogResult result = DialogResult::Failed;
  try {
    result = dialog(data, reason);
  } catch (const std::exception& error) {
    reason = error.what();
  }
  dialogOpen = false;
  if (result == DialogResult::Failed && reason.empty()) reason = "the dialog failed";
  return result;
}

void CameraSettings::reportDialogError(const std::string& device, const std::string& reason) {
  ofLog(OF_LOG_ERROR, "error in  dialogue: ofVideoGrabber: %s: %s", echoedText(device).c_str(),
        reason.c_str());
}

void CameraSettings::putBack(CameraControls& shown, const CameraControls::Values& earlier) {
  std::string ignored;
  // The outcome is ignored: the earlier values are written even if the refresh fails, and those
  // refused are named in warnings.
  shown.refresh(ignored);
  // Inactive controls are written too: their earlier values must come back as well.
  CameraControls::warnSkipped(shown.apply(earlier, true), [&shown](const auto& skipped) {
    return "ofVideoGrabber: " + shown.where() + ": cannot put '" + skipped.name + "' back to " +
           std::to_string(skipped.value) + ": " + skipped.reason;
  });
}
