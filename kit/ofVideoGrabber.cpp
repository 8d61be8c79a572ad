/*
 * Opens a camera or an override source through GStreamer and hands out its latest RGB frame.
 * initGrabber() closes what was open, lists the devices and tries sources until tryOpen() gets a
 * capture started; only then are size, buffer and settings set up. Each grabFrame() polls the bus,
 * then pulls a frame, and placeFrame() decides whether getPixels() shows the captured memory or
 * the copy in pixels. The source override and the GStreamer runtime are shared by all grabbers.
 */
#include "ofVideoGrabber.h"

#include <cstring>

#include "CameraControls.h"
#include "gst/GstCapture.h"
#include "gst/GstDeviceLister.h"
#include "gst/HeldSample.h"
#include "gst/GstRuntime.h"
#include "gst/GstSourceFactory.h"
#include "RunStatistics.h"
#include "ofLog.h"
#include "ofStatusLine.h"

namespace {

constexpr int kMaxSide = 16384;

// The source the command line chose, set before any grabber exists: one per program.
std::string& sourceOverride() {
  // Built on first use, so static objects of other files can set it whatever the initialisation
  // order.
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
    // The cause goes out as a notice, so at the default threshold only the general error shows.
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
  // Closing first means that a failed call leaves the grabber closed with size 0, not on its
  // earlier source.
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
  // The trailing () zeroes the buffer, so getPixels() shows black until the first frame is placed.
  // The cast makes the whole product size_t.
  pixels.reset(new unsigned char[static_cast<size_t>(w) * h * 3]());
  bGrabberInited = true;
  settings.attach(*capture, deviceName);
  // Needs bGrabberInited already true and the settings attached, or nothing is applied. The result
  // is ignored: a camera whose stored settings were not applied still counts as open.
  loadSettings();
  return true;
}

// An override stands alone: when it fails, the listed cameras are not tried instead.
bool ofVideoGrabber::openOverride(const std::vector<CaptureDevice>& devices, int w, int h) {
  const std::string& text = sourceOverride();
  std::string reason;
  CaptureSource source = GstSourceFactory::fromOverride(text, devices, reason);
  if (source.element && tryOpen(std::move(source), w, h, reason)) {
    ofSetStatusText("Camera: " + text);
    return true;
  }
  ofLog(OF_LOG_ERROR, "ofVideoGrabber: source '%s': %s", text.c_str(), reason.c_str());
  ofSetStatusText("Cannot open " + text + ": " + reason);
  return false;
}

bool ofVideoGrabber::openFirstDevice(const std::vector<CaptureDevice>& devices, int w, int h) {
  const int count = static_cast<int>(devices.size());
  // With the default of -1, or an index past the end, nothing is chosen and the listed order
  // applies.
  const bool chosen = deviceID >= 0 && deviceID < count;
  if (deviceID >= 0 && !chosen && bVerbose) {
    ofLog(OF_LOG_WARNING, "ofVideoGrabber: device[%d]: no such device, %d found", deviceID, count);
  }
  // With four devices and device 2 chosen, steps 0 to 3 give index 2, 0, 1, 3: steps up to the
  // chosen index shift down by one, so each device is tried at most once.
  for (int step = 0; step < count; ++step) {
    // The chosen device goes first, the others follow in the listed order.
    int index = chosen ? (step == 0 ? deviceID : (step <= deviceID ? step - 1 : step)) : step;
    std::string reason;
    CaptureSource source = GstSourceFactory::fromDevice(devices[index], reason);
    if (source.element && tryOpen(std::move(source), w, h, reason)) {
      ofSetStatusText("Camera: " + devices[index].name);
      return true;
    }
    int level = (chosen && index == deviceID && bVerbose) ? OF_LOG_WARNING : OF_LOG_NOTICE;
    ofLog(level, "ofVideoGrabber: device[%d] %s: cannot open: %s", index,
          devices[index].node.empty() ? devices[index].name.c_str() : devices[index].node.c_str(),
          reason.c_str());
  }
  reportNoDevice();
  ofSetStatusText(count == 0 ? "No camera found" : "No camera could be opened");
  return false;
}

// The capture starts in a local and moves into the member only on success, so a failed attempt is
// destroyed here and leaves capture and deviceName as they were.
bool ofVideoGrabber::tryOpen(CaptureSource source, int w, int h, std::string& reason) {
  auto attempt = std::make_unique<GstCapture>();
  // Copied before source is moved into start().
  std::string name = source.deviceName;
  if (!attempt->start(std::move(source), w, h, reason)) return false;
  capture = std::move(attempt);
  deviceName = name;
  return true;
}

std::shared_ptr<CameraControls> ofVideoGrabber::getControls() {
  return bGrabberInited ? settings.readControls() : nullptr;
}

bool ofVideoGrabber::loadSettings() { return bGrabberInited && settings.load(); }

bool ofVideoGrabber::saveSettings() { return bGrabberInited && settings.save(); }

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
    ofSetStatusText("Capture stopped: " + report.reason);
    // The picture is saved while the capture still holds it, before stop(). goInactive() then
    // makes later calls return early, so this error is logged once.
    keepFrameCopy();
    capture->stop();
    goInactive();
    return;
  }
  std::string reason;
  GstCapture::Frame frame = capture->pullFrame(reason);
  // Without a new frame placeFrame() is not called, so frameInPlace and the buffer stay as they
  // were.
  bIsFrameNew = frame == GstCapture::Frame::New;
  if (bIsFrameNew) {
    RunStatistics::countNewFrame();
    placeFrame();
  }
  // Said once: a source that sends one bad frame usually sends them all.
  if (frame == GstCapture::Frame::Rejected && !frameErrorReported) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: frame ignored: %s", deviceName.c_str(),
          reason.c_str());
    // Cleared only by close(), so the next initGrabber() can report afresh.
    frameErrorReported = true;
  }
}

// Unlike close(), this keeps the capture object, the size and the buffer, so getPixels() still has
// something to return after the source has ended.
void ofVideoGrabber::goInactive() {
  settings.detach();
  bGrabberInited = false;
  bIsFrameNew = false;
}

// Packed rows are read where GStreamer put them; padded ones are copied row by row.
void ofVideoGrabber::placeFrame() {
  const HeldSample* held = capture->heldFrame();
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  // A 638-pixel row takes 1914 bytes; with a stride of 1916 the rows are copied, while a 640-pixel
  // row with a stride of 1920 is read in place.
  frameInPlace = static_cast<size_t>(held->stride()) == rowBytes;
  if (frameInPlace) return;
  for (int y = 0; y < height; ++y) std::memcpy(pixels.get() + y * rowBytes, held->row(y), rowBytes);
}

// The capture is about to let its frame go: the buffer keeps what was shown.
void ofVideoGrabber::keepFrameCopy() {
  // With frameInPlace false the buffer already holds the picture shown, so there is nothing to
  // save.
  if (!frameInPlace || capture->heldFrame() == nullptr) return;
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  // One copy from row 0 is enough, because frameInPlace means the rows have no gaps between them.
  std::memcpy(pixels.get(), capture->heldFrame()->row(0), frameBytes);
  frameInPlace = false;
}

bool ofVideoGrabber::isFrameNew() { return bIsFrameNew; }

// The address can change with each grabFrame(), between held frame and buffer, so callers must
// fetch it again.
unsigned char* ofVideoGrabber::getPixels() {
  // Once the capture has stopped (closeGStreamer), its frame is gone; the buffer stands in.
  const HeldSample* held = (frameInPlace && capture) ? capture->heldFrame() : nullptr;
  // Read only: mapped for reading, and never written by the engine.
  if (held != nullptr) return const_cast<unsigned char*>(held->row(0));
  // Null before a successful initGrabber() and after close().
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
  settings.showDialog();
}

void ofVideoGrabber::close() {
  // The settings were attached to *capture, so they are detached before it is destroyed.
  settings.detach();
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

// Read by initGrabber() only: a grabber already open keeps its source.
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
  // An empty handler wrapped in the lambda below would look like a real dialog and throw
  // std::bad_function_call when run.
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
