#include "ofVideoGrabber.h"

#include "CameraSettingsStore.h"
#include "gst/GstCapture.h"
#include "gst/GstDeviceLister.h"
#include "gst/GstRuntime.h"
#include "gst/GstSourceFactory.h"
#include "ofLog.h"

namespace {

constexpr int kMaxSide = 16384;

std::string& sourceOverride() {
  static std::string text;
  return text;
}

std::function<void(ofVideoGrabber&)>& settingsDialogHandler() {
  static std::function<void(ofVideoGrabber&)> handler;
  return handler;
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
  loadStoredSettings();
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

void ofVideoGrabber::loadStoredSettings() {
  storedSettings = CameraSettingsStore().read(deviceName);
  if (!storedSettings) ofLog(OF_LOG_WARNING, "No camera settings to load");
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
    capture->stop();
    goInactive();
    return;
  }
  std::string reason;
  GstCapture::Frame frame = capture->pullFrame(pixels.get(), reason);
  bIsFrameNew = frame == GstCapture::Frame::New;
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

bool ofVideoGrabber::isFrameNew() { return bIsFrameNew; }

unsigned char* ofVideoGrabber::getPixels() { return pixels.get(); }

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
  if (settingsDialogHandler()) settingsDialogHandler()(*this);
}

void ofVideoGrabber::close() {
  capture.reset();
  pixels.reset();
  storedSettings.reset();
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

void ofVideoGrabber::setSettingsDialogHandler(std::function<void(ofVideoGrabber&)> handler) {
  settingsDialogHandler() = std::move(handler);
}
