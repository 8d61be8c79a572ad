#include "ofVideoGrabber.h"

#include <cstring>
#include <optional>

#include "CameraControls.h"
#include "camerasettings/CameraSettingsStore.h"
#include "capture/DeviceWatch.h"
#include "capture/GstCapture.h"
#include "capture/GstDeviceLister.h"
#include "capture/HeldSample.h"
#include "capture/GstRuntime.h"
#include "capture/GstSourceFactory.h"
#include "RunStatistics.h"
#include "ofLog.h"
#include "ofStatusLine.h"

namespace {

constexpr int kMaxSide = 16384;
// A source whose pipeline plays but that sends nothing this long counts as gone.
constexpr std::chrono::seconds kStallTime{3};
const char* const kNoCamera = "No camera found";
const char* const kDisconnected = "Camera disconnected";

// The source the command line chose, set before any grabber exists: one per program.
std::string& sourceOverride() {
  static std::string text;
  return text;
}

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

const char* const ofVideoGrabber::kSourceOverrideId = "--source";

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
  width = w;
  height = h;
  pixels.reset(static_cast<unsigned char*>(std::calloc(static_cast<size_t>(w) * h * 3, 1)));
  if (!pixels) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: cannot capture at %dx%d: out of memory", w, h);
    return false;
  }
  watchDevices();
  GstDeviceLister::print(watch->devices());
  if (!sourceOverride().empty()) {
    std::string reason;
    if (openOverride(reason)) return true;
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: source '%s': %s", sourceOverride().c_str(),
          reason.c_str());
    ofSetStatusText("Cannot open " + sourceOverride() + ": " + reason);
    return false;
  }
  if (openRemembered() || openFirstDevice()) return true;
  // Whichever camera is plugged in first will do.
  bAwaiting = true;
  ofSetStatusText(watch->devices().empty() ? kNoCamera : "No camera could be opened");
  return false;
}

void ofVideoGrabber::watchDevices() {
  if (watch) return;
  watch = std::make_unique<DeviceWatch>();
  std::string reason;
  if (watch->start(reason)) return;
  ofLog(OF_LOG_NOTICE, "ofVideoGrabber: cameras plugged in later will not be seen: %s",
        reason.c_str());
}

bool ofVideoGrabber::openOverride(std::string& reason) {
  CaptureSource source = GstSourceFactory::fromOverride(sourceOverride(), watch->devices(), reason);
  if (!source.element || !tryOpen(std::move(source), reason)) return false;
  becomeActive(kSourceOverrideId);
  return true;
}

bool ofVideoGrabber::openRemembered() {
  std::optional<std::string> id = CameraSettingsStore().readCameraChoice();
  const CaptureDevice* device = id ? watch->find(*id) : nullptr;
  if (device == nullptr) return false;
  std::string reason;
  if (openDevice(*device, reason)) return true;
  ofLog(OF_LOG_NOTICE, "ofVideoGrabber: %s: cannot open: %s", device->name.c_str(),
        reason.c_str());
  return false;
}

bool ofVideoGrabber::openFirstDevice() {
  const std::vector<CaptureDevice>& devices = watch->devices();
  const int count = static_cast<int>(devices.size());
  const bool chosen = deviceID >= 0 && deviceID < count;
  if (deviceID >= 0 && !chosen && bVerbose) {
    ofLog(OF_LOG_WARNING, "ofVideoGrabber: device[%d]: no such device, %d found", deviceID, count);
  }
  for (int step = 0; step < count; ++step) {
    // The chosen device goes first, the others follow in the listed order.
    int index = chosen ? (step == 0 ? deviceID : (step <= deviceID ? step - 1 : step)) : step;
    std::string reason;
    if (openDevice(devices[index], reason)) return true;
    int level = (chosen && index == deviceID && bVerbose) ? OF_LOG_WARNING : OF_LOG_NOTICE;
    ofLog(level, "ofVideoGrabber: device[%d] %s: cannot open: %s", index,
          devices[index].node.empty() ? devices[index].name.c_str() : devices[index].node.c_str(),
          reason.c_str());
  }
  reportNoDevice();
  return false;
}

bool ofVideoGrabber::openDevice(const CaptureDevice& device, std::string& reason) {
  CaptureSource source = GstSourceFactory::fromDevice(device, reason);
  if (!source.element || !tryOpen(std::move(source), reason)) return false;
  becomeActive(device.id);
  return true;
}

// On success the new capture replaces the old one, whose last frame is kept as a copy.
bool ofVideoGrabber::tryOpen(CaptureSource source, std::string& reason) {
  auto attempt = std::make_unique<GstCapture>();
  std::string name = source.deviceName;
  if (!attempt->start(std::move(source), width, height, reason)) return false;
  settings.detach();
  if (capture) keepFrameCopy();
  capture = std::move(attempt);
  deviceName = name;
  frameErrorReported = false;
  return true;
}

void ofVideoGrabber::becomeActive(const std::string& id) {
  cameraId = id;
  bAwaiting = false;
  bGrabberInited = true;
  lastFrameTime = std::chrono::steady_clock::now();
  settings.attach(*capture, deviceName);
  loadSettings();
  ofSetStatusText("Camera: " + nameOf(id));
}

std::string ofVideoGrabber::nameOf(const std::string& id) const {
  if (id == kSourceOverrideId) return sourceOverride();
  const CaptureDevice* device = watch ? watch->find(id) : nullptr;
  return device != nullptr ? device->name : id;
}

std::vector<CameraChoice> ofVideoGrabber::getCameras() const {
  std::vector<CameraChoice> cameras;
  if (watch) {
    for (const CaptureDevice& device : watch->devices()) cameras.push_back({device.id, device.name});
  }
  if (!sourceOverride().empty()) cameras.push_back({kSourceOverrideId, sourceOverride()});
  return cameras;
}

bool ofVideoGrabber::selectCamera(const std::string& id) {
  if (width <= 0 || GstRuntime::isClosed() || !watch) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: cannot open: capture is not set up", id.c_str());
    return false;
  }
  std::string reason;
  bool opened = false;
  if (id == kSourceOverrideId && !sourceOverride().empty()) {
    opened = openOverride(reason);
  } else if (const CaptureDevice* device = watch->find(id)) {
    opened = openDevice(*device, reason);
  } else {
    reason = "no such camera is plugged in";
  }
  if (!opened) {
    reportCannotOpen(id, reason);
    return false;
  }
  if (id != kSourceOverrideId) CameraSettingsStore().writeCameraChoice(id);
  return true;
}

void ofVideoGrabber::handleDeviceChanges() {
  for (const DeviceWatch::Change& change : watch->poll()) {
    if (!change.added && change.id == cameraId) cameraRemoved();
    if (change.added) cameraAdded(change.id);
  }
}

void ofVideoGrabber::cameraRemoved() {
  // Already closed for an error or a stall: that was said; now the reason is known.
  if (!bGrabberInited) {
    if (bAwaiting) ofSetStatusText(kDisconnected);
    return;
  }
  ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: camera disconnected", deviceName.c_str());
  loseSource();
  ofSetStatusText(kDisconnected);
}

void ofVideoGrabber::cameraAdded(const std::string& id) {
  if (!bAwaiting || (!cameraId.empty() && id != cameraId) || GstRuntime::isClosed()) return;
  const CaptureDevice* device = watch->find(id);
  std::string reason;
  if (device == nullptr || openDevice(*device, reason)) return;
  reportCannotOpen(id, reason);
}

void ofVideoGrabber::reportCannotOpen(const std::string& id, const std::string& reason) {
  ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: cannot open: %s", nameOf(id).c_str(), reason.c_str());
  ofSetStatusText("Cannot open " + nameOf(id) + ": " + reason);
}

bool ofVideoGrabber::stalled() const {
  return std::chrono::steady_clock::now() - lastFrameTime >= kStallTime && capture->claimsToPlay();
}

// Stops the capture but keeps its last frame; a camera is then awaited until it comes back.
void ofVideoGrabber::loseSource() {
  keepFrameCopy();
  capture->stop();
  goInactive();
  bAwaiting = cameraId != kSourceOverrideId;
}

std::shared_ptr<CameraControls> ofVideoGrabber::getControls() {
  return bGrabberInited ? settings.readControls() : nullptr;
}

bool ofVideoGrabber::loadSettings() { return bGrabberInited && settings.load(); }

bool ofVideoGrabber::saveSettings() { return bGrabberInited && settings.save(); }

void ofVideoGrabber::grabFrame() {
  if (watch) handleDeviceChanges();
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
    ofSetStatusText("Capture stopped: " + report.reason);
    loseSource();
    return;
  }
  std::string reason;
  GstCapture::Frame frame = capture->pullFrame(reason);
  bIsFrameNew = frame == GstCapture::Frame::New;
  if (bIsFrameNew) {
    RunStatistics::countNewFrame();
    lastFrameTime = std::chrono::steady_clock::now();
    placeFrame();
  } else if (frame == GstCapture::Frame::None && stalled()) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: no frame for %d seconds", deviceName.c_str(),
          static_cast<int>(kStallTime.count()));
    ofSetStatusText(nameOf(cameraId) + " sends no frames");
    loseSource();
    return;
  }
  // Said once: a source that sends one bad frame usually sends them all.
  if (frame == GstCapture::Frame::Rejected && !frameErrorReported) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: frame ignored: %s", deviceName.c_str(),
          reason.c_str());
    frameErrorReported = true;
  }
}

void ofVideoGrabber::goInactive() {
  settings.detach();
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
  // The watched list is kept current by grabFrame(), which must see every change itself.
  if (watch) {
    GstDeviceLister::print(watch->devices());
    return;
  }
  GstDeviceLister::print(GstDeviceLister::list());
}

void ofVideoGrabber::videoSettings() {
  if (!bGrabberInited) {
    ofLog(OF_LOG_ERROR,
          "ofVideoGrabber: no camera is open, so there are no camera settings to show");
    return;
  }
  // Choosing another camera in the dialog reopens it on that camera.
  std::string chosen = settings.showDialog(getCameras(), cameraId);
  while (!chosen.empty() && selectCamera(chosen)) chosen = settings.showDialog(getCameras(), cameraId);
}

void ofVideoGrabber::close() {
  settings.detach();
  frameInPlace = false;
  capture.reset();
  watch.reset();
  cameraId.clear();
  bAwaiting = false;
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
  CameraSettings::setDialog(std::move(dialog));
}

bool ofVideoGrabber::sourceNamesAFile(const std::string& source) {
  return GstSourceFactory::namesAFile(source);
}

void ofVideoGrabber::setSettingsDialogHandler(
    std::function<void(const CameraSettingsDialogData&)> handler) {
  if (!handler) {
    CameraSettings::setDialog(nullptr);
    return;
  }
  CameraSettings::setDialog(
      [handler = std::move(handler)](const CameraSettingsDialogData& data, std::string&) {
        handler(data);
        return SettingsDialogResult::Accepted;
      });
}
