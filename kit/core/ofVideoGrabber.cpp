#include "ofVideoGrabber.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "CameraControls.h"
#include "FrameSizeText.h"
#include "LineTime.h"
#include "RunStatistics.h"
#include "base/EchoedText.h"
#include "camerasettings/CameraSettingsStore.h"
#include "camerasettings/PreferencesStore.h"
#include "capture/CaptureBackend.h"
#include "ofLog.h"
#include "ofStatusLine.h"

namespace {

const char* const kNoCamera = "No camera found";
const char* const kDisconnected = "Camera disconnected";
const char* const kRule = "-------------------------------------\n";

// The source the command line chose, set before any grabber exists: one per program.
// Never destroyed, as the dialog below: the exit handler, which runs after static objects
// are gone, destroys the grabber.
std::string& sourceOverride() {
  static std::string* const text = new std::string;
  return *text;
}

// The host registers its dialog once, before any grabber opens: one per program.
ofVideoGrabber::SettingsDialog& settingsDialog() {
  static ofVideoGrabber::SettingsDialog* const dialog = new ofVideoGrabber::SettingsDialog;
  return *dialog;
}

// Names and texts from outside as they are printed: valid UTF-8, and not too long.
const char* echo(const std::string& text, std::string& storage) {
  // The returned pointer points into storage, so storage must outlive its use, and two texts in
  // one log call need two storages.
  storage = echoedText(text);
  return storage.c_str();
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

}  // namespace

ofVideoGrabber::ofVideoGrabber() : ofVideoGrabber(CaptureBackend::create) {}

// The factory is kept, not called, here: each initGrabber that gets past its checks makes a new
// backend with it.
ofVideoGrabber::ofVideoGrabber(BackendFactory factory) : makeBackend(std::move(factory)) {}

ofVideoGrabber::~ofVideoGrabber() { close(); }

void ofVideoGrabber::setVerbose(bool verbose) { bVerbose = verbose; }

// Takes effect at the next initGrabber. A negative number means no preference, and a remembered
// camera still goes before this one.
void ofVideoGrabber::setDeviceID(int id) { deviceID = id; }

void ofVideoGrabber::setSizeFixed(bool fixed) { bSizeFixed = fixed; }

const char* const ofVideoGrabber::kSourceOverrideId = CaptureBackend::kOverrideId;

bool ofVideoGrabber::initGrabber(int w, int h, bool /*useTexture: frames are never drawn here*/) {
  close();
  // No camera is asked for more than the largest frame; smaller ones than a camera's
  // smallest may still be asked for, and the camera's nearest taken.
  if (w <= 0 || h <= 0 || w > kLargestFrameSize.width || h > kLargestFrameSize.height) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: cannot capture at %dx%d: the frame must be 1x1 to %s", w,
          h, frameSizeText(kLargestFrameSize).c_str());
    return false;
  }
  if (CaptureBackend::isClosed()) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: GStreamer is already closed, so no camera can open");
    return false;
  }
  if (!prepareCapture()) return false;
  defaultSize = {w, h};
  width = w;
  height = h;
  pixels.reset(static_cast<unsigned char*>(std::calloc(static_cast<size_t>(w) * h * 3, 1)));
  if (!pixels) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: cannot capture at %dx%d: out of memory", w, h);
    return false;
  }
  backend = makeBackend(w, h);
  backend->chooseSizeWith([this](const std::string& device) { return sizeFor(device); });
  std::string reason;
  if (!backend->watchDevices(reason)) {
    ofLog(OF_LOG_NOTICE, "ofVideoGrabber: cameras plugged in later will not be seen: %s",
          reason.c_str());
  }
  printDevices();
  if (!sourceOverride().empty()) {
    if (backend->openOverride(sourceOverride(), reason)) {
      becomeActive(kSourceOverrideId);
      return true;
    }
    std::string source, why;
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: source '%s': %s", echo(sourceOverride(), source),
          echo(reason, why));
    ofSetStatusText("Cannot open " + source + ": " + why);
    return false;
  }
  if (openRemembered() || openFirstDevice()) return true;
  // Whichever camera is plugged in first will do.
  backend->awaitAnyCamera();
  ofSetStatusText(backend->devices().empty() ? kNoCamera : "No camera could be opened");
  return false;
}

// GStreamer must be up and its fixed elements installed before any listing.
bool ofVideoGrabber::prepareCapture() {
  std::string reason;
  switch (CaptureBackend::prepare(reason)) {
    case CaptureBackend::Readiness::Ready: return true;
    case CaptureBackend::Readiness::NotInitialised:
      reportNoGrabber();
      ofLog(OF_LOG_NOTICE, "ofVideoGrabber: GStreamer: %s", reason.c_str());
      return false;
    case CaptureBackend::Readiness::ElementsMissing:
      reportNoGrabber();
      ofLog(OF_LOG_NOTICE, "ofVideoGrabber: %s", reason.c_str());
      return false;
  }
  return false;
}

// The printed numbers are positions in the backend's list, the same numbering that setDeviceID
// uses.
void ofVideoGrabber::printDevices() const {
  std::printf("%s", kRule);
  std::printf("listing available capture devices\n");
  const std::vector<CaptureDeviceInfo> devices = backend->devices();
  for (size_t i = 0; i < devices.size(); ++i) {
    std::printf("device[%d] %s - %s\n", static_cast<int>(i), devices[i].name.c_str(),
                devices[i].node.c_str());
  }
  std::printf("%s", kRule);
  std::fflush(stdout);
}

// Tries only the camera whose id was stored. One that is no longer listed is passed over without a
// message, and one that fails to open is logged; either way the caller goes on to the full list.
bool ofVideoGrabber::openRemembered() {
  std::optional<std::string> id = PreferencesStore().readCameraChoice();
  if (!id || id->empty()) return false;
  for (const CaptureDeviceInfo& device : backend->devices()) {
    if (device.id != *id) continue;
    std::string reason;
    if (backend->openDevice(device.id, reason)) {
      becomeActive(device.id);
      return true;
    }
    std::string name;
    ofLog(OF_LOG_NOTICE, "ofVideoGrabber: %s: cannot open: %s", echo(device.name, name),
          reason.c_str());
    return false;
  }
  return false;
}

// Tries every listed device until one opens. A deviceID outside the list is treated as no choice,
// with a warning only when verbose.
bool ofVideoGrabber::openFirstDevice() {
  const std::vector<CaptureDeviceInfo> devices = backend->devices();
  const int count = static_cast<int>(devices.size());
  const bool chosen = deviceID >= 0 && deviceID < count;
  if (deviceID >= 0 && !chosen && bVerbose) {
    ofLog(OF_LOG_WARNING, "ofVideoGrabber: device[%d]: no such device, %d found", deviceID, count);
  }
  // With deviceID 2 and four devices, steps 0 to 3 try 2, 0, 1, 3: steps up to deviceID shift down
  // by one, later ones keep their place. Each device is tried exactly once.
  for (int step = 0; step < count; ++step) {
    // The chosen device goes first, the others follow in the listed order.
    int index = chosen ? (step == 0 ? deviceID : (step <= deviceID ? step - 1 : step)) : step;
    std::string reason;
    if (backend->openDevice(devices[index].id, reason)) {
      becomeActive(devices[index].id);
      return true;
    }
    int level = (chosen && index == deviceID && bVerbose) ? OF_LOG_WARNING : OF_LOG_NOTICE;
    std::string where;
    ofLog(level, "ofVideoGrabber: device[%d] %s: cannot open: %s", index,
          echo(devices[index].node.empty() ? devices[index].name : devices[index].node, where),
          reason.c_str());
  }
  reportNoDevice();
  return false;
}

void ofVideoGrabber::becomeActive(const std::string& id, bool again) {
  followSize(backend->frameSize());
  cameraId = id;
  deviceName = backend->deviceName();
  bGrabberInited = true;
  frameErrorReported = false;
  CaptureBackend* source = backend.get();
  settings.attach([source](std::string& reason) { return source->openControls(reason); },
                  deviceName);
  if (again) {
    settings.loadIfStored();
  } else {
    loadSettings();
  }
  ofSetStatusText("Camera: " + nameOf(id));
}

// The size the device opens at: the one the dialog asks for, else its stored one unless the
// run fixed the size, else initGrabber's.
FrameSize ofVideoGrabber::sizeFor(const std::string& device) {
  if (pendingSize) return *pendingSize;
  if (bSizeFixed || device.empty()) return defaultSize;
  std::optional<std::string> text = CameraSettingsStore().readSize(device);
  if (!text) return defaultSize;
  FrameSize size;
  std::string reason;
  if (parseFrameSize(*text, size, reason)) return size;
  // Said once: a source that comes back, or is retried, reads the same text again.
  if (warnedSizes.insert(device + '\n' + *text).second) {
    std::string name, stored;
    ofLog(OF_LOG_WARNING, "camera settings: %s: stored size \"%s\" ignored: %s", echo(device, name),
          echo(*text, stored), reason.c_str());
  }
  return defaultSize;
}

// Takes on the size of the source opened now; a back end that has no say in it gives zero.
void ofVideoGrabber::followSize(const FrameSize& size) {
  if (size.width <= 0 || size.height <= 0 || (size.width == width && size.height == height)) {
    return;
  }
  width = size.width;
  height = size.height;
  bPixelsPlaced = false;
  pixels.reset(
      static_cast<unsigned char*>(std::calloc(static_cast<size_t>(width) * height * 3, 1)));
  if (!pixels) {
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: cannot capture at %dx%d: out of memory", width, height);
  }
}

std::vector<FrameSize> ofVideoGrabber::getFrameSizes() const {
  if (!bGrabberInited || !backend) return {};
  return backend->frameSizes();
}

// The size is stored only once the camera opened at it. Failing that, it stays at the size
// it had, or is lost as a camera pulled out is.
void ofVideoGrabber::changeSize(const FrameSize& size) {
  pendingSize = size;
  std::string reason;
  const bool opened = backend->reopen(reason);
  pendingSize.reset();
  if (opened) {
    becomeActive(cameraId);
    settings.storeSize(size);
    return;
  }
  const std::string name = nameOf(cameraId);
  const std::string why = echoedText(reason);
  ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: cannot open at %dx%d: %s", name.c_str(), size.width,
        size.height, why.c_str());
  if (backend->isOpen()) {
    becomeActive(cameraId);
    return;
  }
  goInactive();
  ofSetStatusText("Cannot open " + name + ": " + why);
}

// Gives a printable name for the status line and logs. A camera that is no longer listed, such as
// one just unplugged, falls back to its id.
std::string ofVideoGrabber::nameOf(const std::string& id) const {
  if (id == kSourceOverrideId) return echoedText(sourceOverride());
  if (backend) {
    for (const CaptureDeviceInfo& device : backend->devices()) {
      if (device.id == id) return echoedText(device.name);
    }
  }
  return echoedText(id);
}

// The command line's source comes last under its own fixed id, which selectCamera recognises.
// Before initGrabber has made a backend, it is the only possible entry.
std::vector<CameraChoice> ofVideoGrabber::getCameras() const {
  std::vector<CameraChoice> cameras;
  if (backend) {
    for (const CaptureDeviceInfo& device : backend->devices()) {
      cameras.push_back({device.id, device.name});
    }
  }
  if (!sourceOverride().empty()) cameras.push_back({kSourceOverrideId, sourceOverride()});
  return cameras;
}

// Needs the backend and size from initGrabber, but no open camera, so it also works after
// initGrabber found none.
bool ofVideoGrabber::selectCamera(const std::string& id) {
  if (width <= 0 || CaptureBackend::isClosed() || !backend) {
    std::string name;
    ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: cannot open: capture is not set up", echo(id, name));
    return false;
  }
  std::string reason;
  const bool opened = id == kSourceOverrideId && !sourceOverride().empty()
                          ? backend->openOverride(sourceOverride(), reason)
                          : backend->openDevice(id, reason);
  if (!opened) {
    reportCannotOpen(id, reason);
    return false;
  }
  becomeActive(id);
  // Stored only after the camera has opened, so a failed choice is not remembered. The command
  // line's source is left out because its text comes from the command line, not from the
  // preferences.
  if (id != kSourceOverrideId) PreferencesStore().writeCameraChoice(id);
  return true;
}

void ofVideoGrabber::reportCannotOpen(const std::string& id, const std::string& reason) {
  const std::string name = nameOf(id);
  const std::string why = echoedText(reason);
  ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: cannot open: %s", name.c_str(), why.c_str());
  ofSetStatusText("Cannot open " + name + ": " + why);
}

// Null while no source is active, so callers must check it each time.
std::shared_ptr<CameraControls> ofVideoGrabber::getControls() {
  return bGrabberInited ? settings.readControls() : nullptr;
}

bool ofVideoGrabber::loadSettings() { return bGrabberInited && settings.load(); }

bool ofVideoGrabber::saveSettings() { return bGrabberInited && settings.save(); }

void ofVideoGrabber::grabFrame() {
  bIsFrameNew = false;
  if (!backend) return;
  CaptureUpdate update = backend->update();
  for (const CaptureEvent& event : update.events) handle(event);
  if (update.newFrame) bPixelsPlaced = false;
  bIsFrameNew = update.newFrame && bGrabberInited;
  if (!bIsFrameNew) return;
  // A back end that cannot tell when its frame was taken: the moment it was handed over.
  frameTime = backend->frameTime();
  if (frameTime == 0) frameTime = LineTime::now();
  RunStatistics::countNewFrame();
}

void ofVideoGrabber::handle(const CaptureEvent& event) {
  switch (event.kind) {
    case CaptureEvent::Kind::Opened: onOpened(event); break;
    case CaptureEvent::Kind::Lost: onLost(event); break;
    case CaptureEvent::Kind::CannotOpen: onCannotOpen(event); break;
    case CaptureEvent::Kind::Stopped: goInactive(); break;
    case CaptureEvent::Kind::NoCamera: onNoCamera(); break;
    case CaptureEvent::Kind::FrameRejected: onFrameRejected(event); break;
  }
}

// A camera plugged back in says nothing but its status; the command line's source, whose
// loss was said, says it is back.
void ofVideoGrabber::onOpened(const CaptureEvent& event) {
  becomeActive(event.id, event.again);
  if (!event.again) return;
  std::string name;
  ofLog(OF_LOG_WARNING, "ofVideoGrabber: %s: back", echo(sourceOverride(), name));
}

void ofVideoGrabber::onLost(const CaptureEvent& event) {
  goInactive();
  std::string device;
  // Called for the text it leaves in device; the returned pointer is not needed.
  echo(event.deviceName, device);
  switch (event.cause) {
    case CaptureEvent::Cause::Disconnected:
      ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: camera disconnected", device.c_str());
      ofSetStatusText(kDisconnected);
      break;
    case CaptureEvent::Cause::Failed:
    case CaptureEvent::Cause::Ended:
      ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: %s", device.c_str(), event.reason.c_str());
      ofSetStatusText("Capture stopped: " + event.reason);
      break;
    case CaptureEvent::Cause::Stalled:
      ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: no frame for %d seconds", device.c_str(),
            event.stallSeconds);
      ofSetStatusText(nameOf(event.id) + " sends no frames");
      break;
  }
}

void ofVideoGrabber::onCannotOpen(const CaptureEvent& event) {
  reportCannotOpen(event.id, event.reason);
}

// Already closed for an error or a stall: that was said; now the reason is known.
void ofVideoGrabber::onNoCamera() { ofSetStatusText(kDisconnected); }

// Said once: a source that sends one bad frame usually sends them all.
void ofVideoGrabber::onFrameRejected(const CaptureEvent& event) {
  if (frameErrorReported) return;
  std::string device;
  ofLog(OF_LOG_ERROR, "ofVideoGrabber: %s: frame ignored: %s", echo(event.deviceName, device),
        event.reason.c_str());
  frameErrorReported = true;
}

// Ends the active state but keeps the backend, the size and the pixel buffer, so a later Opened
// event can resume and getPixels still has memory to return. Only close gives those up.
void ofVideoGrabber::goInactive() {
  settings.detach();
  bGrabberInited = false;
  bIsFrameNew = false;
}

// Padded rows are copied row by row, once a frame.
void ofVideoGrabber::placeFrame(const CaptureFrameView& frame) {
  if (bPixelsPlaced || !pixels) return;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels.get() + y * rowBytes, frame.rows + static_cast<size_t>(y) * frame.stride,
                rowBytes);
  }
  bPixelsPlaced = true;
}

bool ofVideoGrabber::isFrameNew() { return bIsFrameNew; }

bool ofVideoGrabber::keepsEveryFrame() const {
  return bGrabberInited && backend && backend->keepsEveryFrame();
}

FrameRate ofVideoGrabber::getFrameRate() const {
  return bGrabberInited && backend ? backend->frameRate() : FrameRate{};
}

unsigned char* ofVideoGrabber::getPixels() {
  const CaptureFrameView frame = backend ? backend->frame() : CaptureFrameView{};
  // Read only: mapped for reading, and never written by the engine.
  if (frame.rows != nullptr &&
      static_cast<size_t>(frame.stride) == static_cast<size_t>(width) * 3) {
    return const_cast<unsigned char*>(frame.rows);
  }
  // Padded frames are copied here; before the first frame it stands in, black.
  if (frame.rows != nullptr) placeFrame(frame);
  return pixels.get();
}

bool ofVideoGrabber::getPixels(const FrameRect& from, unsigned char* rgb) {
  return backend && backend->convertFrame(from, {from.width, from.height}, rgb);
}

bool ofVideoGrabber::getScaledPixels(FrameSize size, unsigned char* rgb) {
  return backend && width > 0 && height > 0 &&
         backend->convertFrame({0, 0, width, height}, size, rgb);
}

void ofVideoGrabber::videoSettings() {
  if (!bGrabberInited) {
    ofLog(OF_LOG_ERROR,
          "ofVideoGrabber: no camera is open, so there are no camera settings to show");
    return;
  }
  // Choosing another camera in the dialog reopens it on that camera.
  for (;;) {
    const CameraSettings::SizeOffer offer{getFrameSizes(), {width, height}, bSizeFixed};
    CameraSettings::DialogOutcome outcome =
        settings.showDialog(settingsDialog(), getCameras(), cameraId, offer);
    if (outcome.size) changeSize(*outcome.size);
    if (outcome.camera.empty() || !selectCamera(outcome.camera)) return;
  }
}

void ofVideoGrabber::close() {
  settings.detach();
  backend.reset();
  cameraId.clear();
  pixels.reset();
  bPixelsPlaced = false;
  bGrabberInited = false;
  bIsFrameNew = false;
  frameErrorReported = false;
  deviceName.clear();
  width = 0;
  height = 0;
}

// An empty text means no override, so the cameras are searched as usual.
void ofVideoGrabber::setSourceOverride(const std::string& source) { sourceOverride() = source; }

void ofVideoGrabber::closeGStreamer() { CaptureBackend::closeAll(); }

void ofVideoGrabber::setSettingsDialog(SettingsDialog dialog) {
  settingsDialog() = std::move(dialog);
}

bool ofVideoGrabber::sourceNamesAFile(const std::string& source) {
  return CaptureBackend::namesAFile(source);
}
