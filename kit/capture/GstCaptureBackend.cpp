#include "GstCaptureBackend.h"

#include <algorithm>
#include <utility>

#include "CameraControls.h"
#include "CaptureControls.h"
#include "FrameSizeList.h"
#include "GstRuntime.h"
#include "GstSourceFactory.h"
#include "HeldSample.h"

namespace {

// A source that plays but sends nothing this long, or three of its own frame intervals if
// that is longer, counts as gone.
constexpr std::chrono::seconds kStallTime{3};
constexpr int kStallIntervals = 3;
// How often the command line's source is tried again once it was lost.
constexpr std::chrono::seconds kRetryInterval{2};

CaptureEvent lostEvent(CaptureEvent::Cause cause, const std::string& id,
                       const std::string& deviceName, const std::string& reason) {
  CaptureEvent event;
  event.kind = CaptureEvent::Kind::Lost;
  event.cause = cause;
  event.id = id;
  event.deviceName = deviceName;
  event.reason = reason;
  return event;
}

}  // namespace

// The interface's own operations are GStreamer's here: this is the one back end there is.
const char* const CaptureBackend::kOverrideId = "--source";

// GStreamer has to be initialised before its element factories can be looked up.
CaptureBackend::Readiness CaptureBackend::prepare(std::string& reason) {
  if (!GstRuntime::initialise(reason)) return Readiness::NotInitialised;
  if (!GstCapture::hasFixedElements()) {
    reason = "videoconvert, videoscale, capsfilter or appsink is missing";
    return Readiness::ElementsMissing;
  }
  return Readiness::Ready;
}

bool CaptureBackend::isClosed() { return GstRuntime::isClosed(); }

void CaptureBackend::closeAll() { GstRuntime::close(); }

bool CaptureBackend::namesAFile(const std::string& text) {
  return GstSourceFactory::namesAFile(text);
}

std::unique_ptr<CaptureBackend> CaptureBackend::create(int width, int height) {
  return std::make_unique<GstCaptureBackend>(width, height);
}

GstCaptureBackend::GstCaptureBackend(int w, int h) : defaultSize{w, h}, width(w), height(h) {}

GstCaptureBackend::~GstCaptureBackend() = default;

// The watch is kept even when this returns false, since it may still hold the list from its single
// probe.
bool GstCaptureBackend::watchDevices(std::string& reason) {
  watch = std::make_unique<DeviceWatch>();
  return watch->start(reason);
}

const std::vector<CaptureDevice>& GstCaptureBackend::listed() const {
  // Never destroyed: a grabber may be destroyed by the exit handler, after static objects.
  static const std::vector<CaptureDevice>* const none = new std::vector<CaptureDevice>;
  return watch ? watch->devices() : *none;
}

std::vector<CaptureDeviceInfo> GstCaptureBackend::devices() const {
  std::vector<CaptureDeviceInfo> found;
  if (!watch) return found;
  for (const CaptureDevice& device : watch->devices()) {
    found.push_back({device.id, device.name, device.input()});
  }
  return found;
}

// The text is remembered after a successful start, so retries use the last override that really
// opened. A failure leaves the present capture and its retries alone.
bool GstCaptureBackend::openOverride(const std::string& text, std::string& reason) {
  CaptureSource source = GstSourceFactory::fromOverride(text, listed(), reason);
  if (!source.element || !startCapture(std::move(source), kOverrideId, reason)) return false;
  overrideText = text;
  return true;
}

bool GstCaptureBackend::openDevice(const std::string& id, std::string& reason) {
  CaptureSource source = makeSource(id, reason);
  return source.element && startCapture(std::move(source), id, reason);
}

CaptureSource GstCaptureBackend::makeSource(const std::string& id, std::string& reason) const {
  if (id == kOverrideId) return GstSourceFactory::fromOverride(overrideText, listed(), reason);
  const CaptureDevice* device = watch ? watch->find(id) : nullptr;
  if (device == nullptr) {
    reason = "no such camera is plugged in";
    return {};
  }
  return GstSourceFactory::fromDevice(*device, reason);
}

FrameSize GstCaptureBackend::sizeFor(const std::string& deviceName) const {
  const FrameSize chosen = sizeChooser ? sizeChooser(deviceName) : defaultSize;
  return chosen.width > 0 && chosen.height > 0 ? chosen : defaultSize;
}

// On success the new capture replaces the old one, whose last frame is kept as a copy.
// Without a size given, the chooser picks it.
bool GstCaptureBackend::startCapture(CaptureSource source, const std::string& id,
                                     std::string& reason, const FrameSize* given) {
  abandonOpening();
  auto started = std::make_unique<GstCapture>();
  const std::string name = source.deviceName;
  const FrameSize size = given != nullptr ? *given : sizeFor(name);
  if (!started->start(std::move(source), size.width, size.height, reason)) return false;
  adopt(std::move(started), id, name, size);
  return true;
}

// A camera serves one capture at a time: the old one stops before the new one starts.
bool GstCaptureBackend::reopen(std::string& reason) {
  if (!capture) {
    reason = "no source is open";
    return false;
  }
  const FrameSize earlier{width, height};
  const std::string id = sourceId;
  keepFrameCopy();
  capture.reset();
  CaptureSource source = makeSource(id, reason);
  if (source.element && startCapture(std::move(source), id, reason)) return true;
  std::string ignored;
  CaptureSource again = makeSource(id, ignored);
  if (again.element && startCapture(std::move(again), id, ignored, &earlier)) return false;
  awaiting = id != kOverrideId;
  if (!awaiting) {
    retrying = true;
    nextRetry = Clock::now() + kRetryInterval;
  }
  return false;
}

// The frame kept from an earlier capture of another size cannot stand for this one's.
void GstCaptureBackend::adopt(std::unique_ptr<GstCapture> started, const std::string& id,
                              const std::string& name, FrameSize size) {
  cancelRetry();
  keepFrameCopy();
  capture = std::move(started);
  if (size.width != width || size.height != height) keptFrame.reset();
  width = size.width;
  height = size.height;
  sourceId = id;
  openName = name;
  awaiting = false;
  lastFrameTime = Clock::now();
}

void GstCaptureBackend::awaitAnyCamera() {
  if (capture) return;
  // An empty id means that cameraAdded() accepts whichever camera comes first.
  sourceId.clear();
  awaiting = true;
}

CaptureUpdate GstCaptureBackend::update() {
  CaptureUpdate result;
  handleDeviceChanges(result.events);
  finishOpening(result.events);
  if (capture) pollCapture(result);
  if (retrying) retry(result.events);
  return result;
}

void GstCaptureBackend::handleDeviceChanges(std::vector<CaptureEvent>& events) {
  if (!watch) return;
  for (const DeviceWatch::Change& change : watch->poll()) {
    if (!change.added && opening && change.id == openingId) abandonOpening();
    if (!change.added && change.id == sourceId) {
      // Already closed for an error or a stall: that was said; now the reason is known.
      if (capture) {
        lose(CaptureEvent::Cause::Disconnected, events, "camera disconnected");
      } else if (awaiting) {
        CaptureEvent event;
        event.kind = CaptureEvent::Kind::NoCamera;
        event.id = change.id;
        events.push_back(event);
      }
    }
    if (change.added) cameraAdded(change.id, events);
  }
}

// One camera opens at a time; it is still awaited until it plays.
void GstCaptureBackend::cameraAdded(const std::string& id, std::vector<CaptureEvent>& events) {
  if (!awaiting || opening || (!sourceId.empty() && id != sourceId) || GstRuntime::isClosed()) {
    return;
  }
  CaptureEvent event;
  event.kind = CaptureEvent::Kind::CannotOpen;
  event.id = id;
  CaptureSource source = makeSource(id, event.reason);
  if (!source.element) {
    events.push_back(event);
    return;
  }
  const FrameSize size = sizeFor(source.deviceName);
  opening = std::make_unique<CaptureOpening>(std::move(source), size);
  openingId = id;
}

void GstCaptureBackend::finishOpening(std::vector<CaptureEvent>& events) {
  abandoned.erase(
      std::remove_if(abandoned.begin(), abandoned.end(),
                     [](const std::unique_ptr<CaptureOpening>& old) { return old->done(); }),
      abandoned.end());
  if (!opening || !opening->done()) return;
  std::unique_ptr<CaptureOpening> ended = std::move(opening);
  CaptureEvent event;
  event.id = openingId;
  std::unique_ptr<GstCapture> started = ended->take(event.reason);
  if (started) {
    adopt(std::move(started), openingId, ended->deviceName(), ended->size());
    event.kind = CaptureEvent::Kind::Opened;
    event.deviceName = openName;
  } else {
    event.kind = CaptureEvent::Kind::CannotOpen;
  }
  events.push_back(event);
}

// Left to end on its own thread: a start cannot be cut short, and nobody waits for it.
void GstCaptureBackend::abandonOpening() {
  if (opening) abandoned.push_back(std::move(opening));
}

void GstCaptureBackend::pollCapture(CaptureUpdate& update) {
  // closeAll() stopped it: nothing is wrong, there is just nothing more to come.
  if (!capture->isRunning()) {
    capture.reset();
    awaiting = false;
    cancelRetry();
    CaptureEvent event;
    event.kind = CaptureEvent::Kind::Stopped;
    event.id = sourceId;
    event.reason = "GStreamer was closed";
    update.events.push_back(event);
    return;
  }
  GstCapture::BusReport report = capture->pollBus();
  if (report.event != GstCapture::Event::None) {
    lose(report.event == GstCapture::Event::Ended ? CaptureEvent::Cause::Ended
                                                  : CaptureEvent::Cause::Failed,
         update.events, report.reason);
    return;
  }
  std::string reason;
  GstCapture::Frame frame = capture->pullFrame(reason);
  if (frame == GstCapture::Frame::New) {
    update.newFrame = true;
    lastFrameTime = Clock::now();
    keptFrame.reset();
  } else if (frame == GstCapture::Frame::None && stalled()) {
    const auto limit = stallLimit();
    lose(CaptureEvent::Cause::Stalled, update.events);
    update.events.back().stallSeconds =
        static_cast<int>(std::chrono::ceil<std::chrono::seconds>(limit).count());
  } else if (frame == GstCapture::Frame::Rejected) {
    CaptureEvent event;
    event.kind = CaptureEvent::Kind::FrameRejected;
    event.id = sourceId;
    event.deviceName = openName;
    event.reason = reason;
    update.events.push_back(event);
  }
}

// Judged against the source's own pace; a source without a fixed rate has none to keep.
GstCaptureBackend::Clock::duration GstCaptureBackend::stallLimit() const {
  // At 30 frames a second three intervals are 0.1 s, so the 3 s minimum holds; at one frame every
  // 2 s the limit is 6 s. With no fixed rate the limit is the longest duration there is, so no
  // stall is found.
  std::optional<std::chrono::nanoseconds> interval = capture->sourceFrameInterval();
  if (!interval) return kStallTime;
  if (interval->count() == 0) return Clock::duration::max();
  return std::max<Clock::duration>(kStallTime, *interval * kStallIntervals);
}

bool GstCaptureBackend::stalled() const {
  const Clock::duration silent = Clock::now() - lastFrameTime;
  // The clock is compared first, so the pipeline's state and caps are not queried while frames
  // come regularly.
  return silent >= kStallTime && capture->claimsToPlay() && silent >= stallLimit();
}

// Stops the capture but keeps its last frame; a camera is then awaited until it comes back,
// the command line's source tried again unless it simply ended.
void GstCaptureBackend::lose(CaptureEvent::Cause cause, std::vector<CaptureEvent>& events,
                             const std::string& reason) {
  // sourceId stays set after the loss: it is what a returning camera is matched against.
  events.push_back(lostEvent(cause, sourceId, openName, reason));
  keepFrameCopy();
  capture.reset();
  const bool isOverride = sourceId == kOverrideId;
  awaiting = !isOverride;
  // An override that ended is finished and is neither awaited nor retried.
  if (isOverride && cause != CaptureEvent::Cause::Ended) {
    retrying = true;
    nextRetry = Clock::now() + kRetryInterval;
  }
}

// The capture is about to let its frame go: a copy of it, in its own format, stays shown.
void GstCaptureBackend::keepFrameCopy() {
  const HeldSample* held = capture ? capture->heldFrame() : nullptr;
  if (held == nullptr) return;
  keptFrame = held->copy();
}

void GstCaptureBackend::retry(std::vector<CaptureEvent>& events) {
  if (GstRuntime::isClosed()) {
    cancelRetry();
    return;
  }
  if (!attempt) {
    if (Clock::now() >= nextRetry) beginRetry();
    return;
  }
  std::string reason;
  GstCapture::Start state = attempt->advance(0, reason);
  if (state == GstCapture::Start::Pending) return;
  if (state == GstCapture::Start::Failed) {
    attempt.reset();
    nextRetry = Clock::now() + kRetryInterval;
    return;
  }
  const std::string name = attemptName;
  adopt(std::move(attempt), kOverrideId, name, attemptSize);
  CaptureEvent event;
  event.kind = CaptureEvent::Kind::Opened;
  event.id = kOverrideId;
  event.deviceName = openName;
  event.again = true;
  events.push_back(event);
}

// Failures say nothing: the loss was said once, and the source may be away for long.
void GstCaptureBackend::beginRetry() {
  nextRetry = Clock::now() + kRetryInterval;
  std::string reason;
  CaptureSource source = GstSourceFactory::fromOverride(overrideText, listed(), reason);
  if (!source.element) return;
  attemptName = source.deviceName;
  attemptSize = sizeFor(attemptName);
  attempt = std::make_unique<GstCapture>();
  if (!attempt->begin(std::move(source), attemptSize.width, attemptSize.height, reason)) {
    attempt.reset();
  }
}

void GstCaptureBackend::cancelRetry() {
  retrying = false;
  attempt.reset();
}

const HeldSample* GstCaptureBackend::shownFrame() const {
  const HeldSample* held = capture ? capture->heldFrame() : nullptr;
  return held != nullptr ? held : keptFrame.get();
}

CaptureFrameView GstCaptureBackend::frame() const {
  const HeldSample* shown = shownFrame();
  if (shown == nullptr) return {};
  const unsigned char* rows = shown->row(0);
  if (rows == nullptr) return {};
  return {rows, shown->stride()};
}

bool GstCaptureBackend::convertFrame(const FrameRect& from, FrameSize to,
                                     unsigned char* rgb) const {
  const HeldSample* shown = shownFrame();
  std::string reason;
  return shown != nullptr && shown->convert(from, to, rgb, reason);
}

std::unique_ptr<CameraControls> GstCaptureBackend::openControls(std::string& reason) const {
  if (!capture) {
    reason = "no camera is open";
    return nullptr;
  }
  return CaptureControls::open(*capture, reason);
}

// A camera tells its sizes through its device; a source of the command line through what
// its output pad can give.
std::vector<FrameSize> GstCaptureBackend::frameSizes() const {
  if (!capture) return {};
  GstCapsPtr caps;
  const CaptureDevice* device = sourceId != kOverrideId && watch ? watch->find(sourceId) : nullptr;
  if (device != nullptr && device->device) {
    caps.reset(gst_device_get_caps(device->device.get()));
  } else if (sourceId == kOverrideId && capture->source() != nullptr) {
    GstPadPtr output(gst_element_get_static_pad(capture->source(), "src"));
    if (output) caps.reset(gst_pad_query_caps(output.get(), nullptr));
  }
  return frameSizesOf(caps.get());
}
