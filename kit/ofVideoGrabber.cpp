#include "ofVideoGrabber.h"

#include <cstring>
#include <exception>
#include <optional>

#include "CameraControls.h"
#include "CameraSettingsCodec.h"
#include "CameraSettingsStore.h"
#include "gst/CaptureControls.h"
#include "gst/GstCapture.h"
#include "gst/GstDeviceLister.h"
#include "gst/HeldSample.h"
#include "gst/GstRuntime.h"
#include "gst/GstSourceFactory.h"
#include "RunStatistics.h"
#include "ofLog.h"

namespace {

constexpr int kMaxSide = 16384;

std::string& sourceOverride() {
  static std::string text;
  return text;
}

ofVideoGrabber::SettingsDialog& settingsDialog() {
  static ofVideoGrabber::SettingsDialog dialog;
  return dialog;
}

// Code of "Error applying stored settings" and "Error getting camera settings".
constexpr int kControlsUnreadable = -4;

void reportNoGrabber() {
  ofLog(OF_LOG_ERROR,
        "error: creating a channel.  Check if you have any qt capable cameras attached");
  ofLog(OF_LOG_ERROR, "error: unable to initialize the seq grabber");
}

void reportNoDevice() {
  ofLog(OF_LOG_ERROR, "error: No catpure devices found");
  ofLog(OF_LOG_ERROR, "***** ofVideoGrabber error *****");
  ofLog(OF_LOG_ERROR, "-------------------------------------\n");
}

// GStreamer must be up and its fixed elements installed before any listing.
bool gstreamerReady() {
  std::string reason;
  if (!GstRuntime::initialise(reason)) {
    reportNoGrabber();
    ofLog(OF_LOG_NOTICE, "ofVideoGrabber: GStreamer: %s", reason.c_str());
    return false;
  }
  if (!GstCapture::hasFixedElements()) {
    reportNoGrabber();
    ofLog(OF_LOG_NOTICE,
          "ofVideoGrabber: videoconvert, videoscale, capsfilter or appsink is missing");
    return false;
  }
  return true;
}

}  // namespace

ofVideoGrabber::ofVideoGrabber() = default;

ofVideoGrabber::~ofVideoGrabber() { close(); }

void ofVideoGrabber::setVerbose(bool verbose) { bVerbose = verbose; }

void ofVideoGrabber::setDeviceID(int id) { deviceID = id; }

bool ofVideoGrabber::initGrabber(int w, int h, bool useTexture) {
  close();
  bUseTexture = useTexture;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: cannot capture at %dx%d: each side must be 1 to %d", w, h,
          kMaxSide);
    return false;
  }
  if (GstRuntime::isClosed()) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: GStreamer is already closed, so no camera can open");
    return false;
  }
  if (!gstreamerReady()) return false;
  std::vector<CaptureDevice> devices = GstDeviceLister::list();
  GstDeviceLister::print(devices);
  bool opened =
      sourceOverride().empty() ? openFirstDevice(devices, w, h) : openOverride(devices, w, h);
  if (!opened) return false;
  width = w;
  height = h;
  pixels.reset(new unsigned char[static_cast<size_t>(w) * h * 3]());
  bGrabberInited = true;
  loadSettings();
  return true;
}

bool ofVideoGrabber::openOverride(const std::vector<CaptureDevice>& devices, int w, int h) {
  const std::string& text = sourceOverride();
  std::string reason;
  CaptureSource source = GstSourceFactory::fromOverride(text, devices, reason);
  if (source.element) reason = tryOpen(std::move(source), w, h);
  if (reason.empty()) return true;
  ofLog(OF_LOG_ERROR, "ofVideoGrabber: source '%s': %s", text.c_str(), reason.c_str());
  return false;
}

bool ofVideoGrabber::openFirstDevice(const std::vector<CaptureDevice>& devices, int w, int h) {
  const int count = static_cast<int>(devices.size());
  const bool chosen = deviceID >= 0 && deviceID < count;
  if (deviceID >= 0 && !chosen && bVerbose) {
    ofLog(OF_LOG_WARNING, "ofVideoGrabber: device[%d]: no such device, %d found", deviceID, count);
  }
  for (int step = 0; step < count; ++step) {
    // The chosen device goes first, the others follow in the listed order.
    int index = chosen ? (step == 0 ? deviceID : (step <= deviceID ? step - 1 : step)) : step;
    std::string reason;
    CaptureSource source = GstSourceFactory::fromDevice(devices[index], reason);
    if (source.element) reason = tryOpen(std::move(source), w, h);
    if (reason.empty()) return true;
    int level = (chosen && index == deviceID && bVerbose) ? OF_LOG_WARNING : OF_LOG_NOTICE;
    ofLog(level, "ofVideoGrabber: device[%d] %s: cannot open: %s", index,
          devices[index].node.empty() ? devices[index].name.c_str() : devices[index].node.c_str(),
          reason.c_str());
  }
  reportNoDevice();
  return false;
}

std::string ofVideoGrabber::tryOpen(CaptureSource source, int w, int h) {
  auto attempt = std::make_unique<GstCapture>();
  std::string name = source.deviceName;
  std::string reason = attempt->start(std::move(source), w, h);
  if (!reason.empty()) return reason;
  capture = std::move(attempt);
  deviceName = name;
  return "";
}

std::shared_ptr<CameraControls> ofVideoGrabber::getControls() {
  std::string reason;
  return readControls(reason) ? controls : nullptr;
}

bool ofVideoGrabber::readControls(std::string& reason) {
  if (!bGrabberInited || !capture) {
    reason = "no camera is open";
    return false;
  }
  if (!controls) controls = CaptureControls::open(*capture, reason);
  return controls && controls->refresh(reason);
}

bool ofVideoGrabber::loadSettings() {
  if (!bGrabberInited || deviceName.empty()) return false;
  std::optional<std::string> text = CameraSettingsStore().read(deviceName);
  if (!text) {
    ofLog(OF_LOG_WARNING, "No camera settings to load");
    return false;
  }
  CameraSettingsCodec::Values values;
  std::string reason;
  int code = CameraSettingsCodec::decode(*text, values, reason);
  if (code == CameraSettingsCodec::kOk && !readControls(reason)) code = kControlsUnreadable;
  if (code != CameraSettingsCodec::kOk) {
    ofLog(OF_LOG_ERROR, "Error applying stored settings %i: ofVideoGrabber: %s: %s", code,
          deviceName.c_str(), reason.c_str());
    return false;
  }
  for (const CameraControls::Skipped& skipped : controls->apply(values, false)) {
    ofLog(OF_LOG_WARNING, "ofVideoGrabber: stored setting '%s=%d' for %s skipped: %s",
          skipped.name.c_str(), skipped.value, deviceName.c_str(), skipped.reason.c_str());
  }
  return true;
}

bool ofVideoGrabber::saveSettings() {
  if (!bGrabberInited || deviceName.empty()) return false;
  std::string reason;
  if (!readControls(reason)) {
    ofLog(OF_LOG_ERROR, "Error getting camera settings %i: ofVideoGrabber: %s: %s",
          kControlsUnreadable, deviceName.c_str(), reason.c_str());
    return false;
  }
  return CameraSettingsStore().write(deviceName,
                                     CameraSettingsCodec::encode(controls->values(false)));
}

void ofVideoGrabber::grabFrame() {
  if (!bGrabberInited || !capture) {
    bIsFrameNew = false;
    return;
  }
  // closeGStreamer() stopped it: nothing is wrong, there is just nothing more to come.
  if (!capture->isRunning()) {
    goInactive();
    return;
  }
  GstCapture::BusReport report = capture->pollBus();
  if (report.event != GstCapture::Event::None) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: %s", deviceName.c_str(), report.reason.c_str());
    keepFrameCopy();
    capture->stop();
    goInactive();
    return;
  }
  std::string reason;
  GstCapture::Frame frame = capture->pullFrame(reason);
  bIsFrameNew = frame == GstCapture::Frame::New;
  if (bIsFrameNew) {
    RunStatistics::countNewFrame();
    placeFrame();
  }
  // Said once: a source that sends one bad frame usually sends them all.
  if (frame == GstCapture::Frame::Rejected && !frameErrorReported) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: frame ignored: %s", deviceName.c_str(),
          reason.c_str());
    frameErrorReported = true;
  }
}

void ofVideoGrabber::goInactive() {
  bGrabberInited = false;
  bIsFrameNew = false;
}

// Packed rows are read where GStreamer put them; padded ones are copied row by row.
void ofVideoGrabber::placeFrame() {
  const HeldSample* held = capture->heldFrame();
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  frameInPlace = static_cast<size_t>(held->stride()) == rowBytes;
  if (frameInPlace) return;
  for (int y = 0; y < height; ++y) std::memcpy(pixels.get() + y * rowBytes, held->row(y), rowBytes);
}

// The capture is about to let its frame go: the buffer keeps what was shown.
void ofVideoGrabber::keepFrameCopy() {
  if (!frameInPlace || capture->heldFrame() == nullptr) return;
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  std::memcpy(pixels.get(), capture->heldFrame()->row(0), frameBytes);
  frameInPlace = false;
}

bool ofVideoGrabber::isFrameNew() { return bIsFrameNew; }

unsigned char* ofVideoGrabber::getPixels() {
  // Once the capture has stopped (closeGStreamer), its frame is gone; the buffer stands in.
  const HeldSample* held = (frameInPlace && capture) ? capture->heldFrame() : nullptr;
  // Read only: mapped for reading, and never written by the engine.
  if (held != nullptr) return const_cast<unsigned char*>(held->row(0));
  return pixels.get();
}

void ofVideoGrabber::listDevices() {
  if (GstRuntime::isClosed() || !gstreamerReady()) return;
  GstDeviceLister::print(GstDeviceLister::list());
}

void ofVideoGrabber::videoSettings() {
  if (!bGrabberInited) {
    ofLog(OF_LOG_ERROR,
          "ofVideoGrabber: no camera is open, so there are no camera settings to show");
    return;
  }
  // A copy: the dialog may replace the registered one while it runs.
  const SettingsDialog dialog = settingsDialog();
  if (!dialog) return;
  if (dialogOpen) {
    ofLog(OF_LOG_WARNING, "ofVideoGrabber: %s: the settings dialog is already open",
          deviceName.c_str());
    return;
  }
  showDialog(dialog);
}

void ofVideoGrabber::showDialog(const SettingsDialog& dialog) {
  loadSettings();
  std::string reason;
  if (!readControls(reason)) {
    reportDialogError(deviceName, reason);
    return;
  }
  // Held here too: the grabber may be closed while the dialog runs.
  std::shared_ptr<CameraControls> shown = controls;
  const CameraControls::Values earlier = shown->values(true);
  const std::string device = deviceName;
  SettingsDialogResult result = runDialog(dialog, reason);
  if (result == SettingsDialogResult::Accepted) {
    saveSettings();
    return;
  }
  if (result == SettingsDialogResult::Failed) reportDialogError(device, reason);
  putBack(*shown, earlier);
}

void ofVideoGrabber::reportDialogError(const std::string& device, const std::string& reason) {
  ofLog(OF_LOG_ERROR, "error in  dialogue: ofVideoGrabber: %s: %s", device.c_str(), reason.c_str());
}

ofVideoGrabber::SettingsDialogResult ofVideoGrabber::runDialog(const SettingsDialog& dialog,
                                                               std::string& reason) {
  dialogOpen = true;
  SettingsDialogResult result = SettingsDialogResult::Failed;
  try {
    result = dialog(*this, reason);
  } catch (const std::exception& error) {
    reason = error.what();
  }
  dialogOpen = false;
  if (result == SettingsDialogResult::Failed && reason.empty()) reason = "the dialog failed";
  return result;
}

void ofVideoGrabber::putBack(CameraControls& shown, const std::map<std::string, int>& earlier) {
  std::string ignored;
  shown.refresh(ignored);
  // Inactive controls are written too: their earlier values must come back as well.
  for (const CameraControls::Skipped& skipped : shown.apply(earlier, true)) {
    ofLog(OF_LOG_WARNING, "ofVideoGrabber: %s: cannot put '%s' back to %d: %s",
          shown.where().c_str(), skipped.name.c_str(), skipped.value, skipped.reason.c_str());
  }
}

void ofVideoGrabber::close() {
  controls.reset();
  frameInPlace = false;
  capture.reset();
  pixels.reset();
  bGrabberInited = false;
  bIsFrameNew = false;
  frameErrorReported = false;
  deviceName.clear();
  width = 0;
  height = 0;
}

void ofVideoGrabber::setSourceOverride(const std::string& source) { sourceOverride() = source; }

std::string ofVideoGrabber::getSourceOverride() { return sourceOverride(); }

void ofVideoGrabber::closeGStreamer() { GstRuntime::close(); }

void ofVideoGrabber::setSettingsDialog(SettingsDialog dialog) {
  settingsDialog() = std::move(dialog);
}

void ofVideoGrabber::setSettingsDialogHandler(std::function<void(ofVideoGrabber&)> handler) {
  if (!handler) {
    settingsDialog() = nullptr;
    return;
  }
  settingsDialog() = [handler = std::move(handler)](ofVideoGrabber& grabber, std::string&) {
    handler(grabber);
    return SettingsDialogResult::Accepted;
  };
}
