#include "GstCapture.h"

#include <gst/app/gstappsink.h>
#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include <chrono>
#include <utility>

#include "GstRuntime.h"
#include "HeldSample.h"
#include "LineTime.h"
#include "RunStatistics.h"

namespace {

// The timeout text in advance() spells this value out, so the two must change together.
constexpr auto kStartTimeout = std::chrono::seconds(5);
// Serves twice: as the length of one waiting step in start(), and as the longest wait for an error
// message after a failed state change.
constexpr GstClockTime kBusWait = 50 * GST_MSECOND;

// A factory that is found comes with a reference, which has to be given back.
bool factoryExists(const char* name) {
  GstElementFactory* factory = gst_element_factory_find(name);
  if (factory == nullptr) return false;
  gst_object_unref(factory);
  return true;
}

// Parsing hands over both the error and the debug string, so both go into owning handles at once.
// The text is copied into the result before they are freed.
std::string errorText(GstMessage* message) {
  GError* raw = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &raw, &debug);
  GErrorPtr error(raw);
  GCharPtr debugText(debug);
  return error ? error->message : "unknown error";
}

// The formats frames are taken in, best first: RGB needs no conversion; the others are those
// the colour balance adjusts, every one of which the frame converter reads. A source that
// sends one of them sends it as it is; anything else videoconvert turns into one.
const char* const kOtherFormats[] = {"YUY2", "UYVY", "YVYU", "NV12", "NV21", "I420", "YV12",
                                     "IYUV", "Y41B", "Y42B", "Y444", "AYUV", "BGR",  "RGBx",
                                     "BGRx", "xRGB", "xBGR", "RGBA", "BGRA", "ARGB", "ABGR"};

GstStructure* rawStructure(int w, int h) {
  return gst_structure_new("video/x-raw", "width", G_TYPE_INT, w, "height", G_TYPE_INT, h,
                           "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
}

// w x h frames in one of the formats taken, RGB first.
GstCapsPtr takenCaps(int w, int h) {
  GstStructure* rgb = rawStructure(w, h);
  gst_structure_set(rgb, "format", G_TYPE_STRING, "RGB", nullptr);
  GValue formats = G_VALUE_INIT;
  gst_value_list_init(&formats, G_N_ELEMENTS(kOtherFormats));
  for (const char* name : kOtherFormats) {
    GValue format = G_VALUE_INIT;
    g_value_init(&format, G_TYPE_STRING);
    g_value_set_string(&format, name);
    gst_value_list_append_and_take_value(&formats, &format);
  }
  GstStructure* others = rawStructure(w, h);
  gst_structure_take_value(others, "format", &formats);
  GstCapsPtr caps(gst_caps_new_full(rgb, others, nullptr));
  return caps;
}

bool isTakenFormat(GstVideoFormat format) {
  if (format == GST_VIDEO_FORMAT_RGB) return true;
  for (const char* name : kOtherFormats) {
    if (gst_video_format_from_string(name) == format) return true;
  }
  return false;
}

// The bin takes ownership of the new element; the pointer returned is merely borrowed from it, and
// null when the factory is not installed.
GstElement* makeInto(GstBin* bin, const char* factory) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element != nullptr) gst_bin_add(bin, element);
  return element;
}

// Runs on the streaming thread for every frame the appsink receives, taken or not.
GstFlowReturn countDelivered(GstAppSink*, gpointer) {
  // The sample is not pulled here, so it stays queued for pullFrame().
  RunStatistics::countSourceFrame();
  return GST_FLOW_OK;
}

}  // namespace

GstCapture::GstCapture() : converter(std::make_shared<FrameConverter>()) {
  GstRuntime::add(this, [this] { stop(); });
}

GstCapture::~GstCapture() {
  stop();
  GstRuntime::remove(this);
}

// videobalance is left out on purpose: build() links around it when it is not there.
bool GstCapture::hasFixedElements() {
  for (const char* name : {"videoconvert", "videoscale", "capsfilter", "appsink"}) {
    if (!factoryExists(name)) return false;
  }
  return true;
}

bool GstCapture::start(CaptureSource source, int w, int h, std::string& reason) {
  std::lock_guard<std::recursive_mutex> lock(lifecycle);
  if (!begin(std::move(source), w, h, reason)) return false;
  Start state = Start::Pending;
  while (state == Start::Pending) state = advance(kBusWait, reason);
  return state == Start::Playing;
}

bool GstCapture::begin(CaptureSource source, int w, int h, std::string& reason) {
  std::lock_guard<std::recursive_mutex> lock(lifecycle);
  stop();
  width = w;
  height = h;
  loops = source.isFile;
  live = false;
  keepsTwo = false;
  sourceElement = std::move(source.element);
  sourceControlsNode = source.controlsNode;
  reason.clear();
  startDeadline = std::chrono::steady_clock::now() + kStartTimeout;
  bool going = sourceElement != nullptr;
  if (!going) reason = "no source element";
  going = going && build(w, h, reason) && setGoing(reason);
  if (!going) fail(reason);
  return going;
}

// The source is inspected before stop() releases it. For a file without a video stream, "cannot be
// started" becomes "it holds no video stream (cannot be started)".
GstCapture::Start GstCapture::fail(std::string& reason) {
  if (loops && !hasVideoOutput()) reason = "it holds no video stream (" + reason + ")";
  stop();
  return Start::Failed;
}

// A file's bin only gets a video output once its decoder found a video stream.
bool GstCapture::hasVideoOutput() const {
  // A plain pad counts as an output as it stands; a ghost pad counts once it has a target.
  if (!sourceElement) return false;
  GstPadPtr output(gst_element_get_static_pad(sourceElement.get(), "src"));
  if (!output || !GST_IS_GHOST_PAD(output.get())) return output != nullptr;
  GstPadPtr target(gst_ghost_pad_get_target(GST_GHOST_PAD(output.get())));
  return target != nullptr;
}

bool GstCapture::build(int w, int h, std::string& reason) {
  pipelineElement = adoptElement(gst_pipeline_new("capture"));
  bus.reset(gst_element_get_bus(pipelineElement.get()));
  GstBin* bin = GST_BIN(pipelineElement.get());
  // Prefers the size asked (preferSourceSize).
  sourceFilterElement = shareElement(makeInto(bin, "capsfilter"));
  // Scaling (only when the source cannot send the size asked) is done in the source's own
  // format; so is the colour balance. Frames reach the appsink in that format, and only the
  // pixels asked of a frame are converted to RGB (HeldSample). videoconvert passes them
  // through untouched, unless the source sends a format the balance cannot adjust.
  scaleElement = shareElement(makeInto(bin, "videoscale"));
  GstElement* convert = makeInto(bin, "videoconvert");
  // The settings dialog drives this one for sources without camera controls; at its
  // defaults it is in passthrough and touches no frame.
  balanceElement = shareElement(makeInto(bin, "videobalance"));
  GstElement* filter = makeInto(bin, "capsfilter");
  sinkElement = shareElement(makeInto(bin, "appsink"));
  if (!sourceFilterElement || !convert || !scaleElement || !filter || !sinkElement) {
    reason = "videoconvert, videoscale, capsfilter or appsink is not installed";
    return false;
  }
  g_object_set(scaleElement.get(), "add-borders", FALSE, nullptr);
  g_object_set(filter, "caps", takenCaps(w, h).get(), nullptr);
  // Two frames wait, not one: a source at the tick rate often delivers two frames between
  // two ticks, and with room for one only the second would become a strip row. A live
  // source's older ones are dropped (setGoing), so after a stall the strip goes on from the
  // newest two frames; any other source waits until they are taken.
  g_object_set(sinkElement.get(), "max-buffers", 2u, "drop", FALSE, "sync", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = countDelivered;
  gst_app_sink_set_callbacks(GST_APP_SINK(sinkElement.get()), &callbacks, nullptr, nullptr);
  GstElement* beforeFilter = balanceElement ? balanceElement.get() : convert;
  bool linked =
      gst_element_link_many(sourceFilterElement.get(), scaleElement.get(), convert, nullptr) &&
      (!balanceElement || gst_element_link(convert, balanceElement.get())) &&
      gst_element_link_many(beforeFilter, filter, sinkElement.get(), nullptr);
  if (!linked) {
    reason = "cannot link the conversion elements";
    return false;
  }
  return linkSource(sourceFilterElement.get(), reason);
}

namespace {

// True when one of the offered structures names exactly w x h (not a range that holds it).
bool offersExactly(GstCaps* offered, int w, int h) {
  for (guint i = 0; i < gst_caps_get_size(offered); ++i) {
    const GstStructure* s = gst_caps_get_structure(offered, i);
    int width = 0;
    int height = 0;
    if (gst_structure_has_name(s, "video/x-raw") && gst_structure_get_int(s, "width", &width) &&
        gst_structure_get_int(s, "height", &height) && width == w && height == h) {
      return true;
    }
  }
  return false;
}

}  // namespace

// A source that lists the size asked among its sizes (a camera, once open) is held to it, in
// whatever format it likes: then nothing is scaled. Otherwise the size asked comes first and
// anything else after it: a source of any size (a test source) sends the size asked, and one
// whose picture has its own size (a decoder, whose open-ended template only says it could)
// sends that, which the scaler brings to the size. Held to the size alone, a decoder would be
// taken at its template's word and the stream would fail to negotiate.
void GstCapture::preferSourceSize() {
  GstCapsPtr wanted(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width, "height",
                                        G_TYPE_INT, height, nullptr));
  GstPadPtr output(gst_element_get_static_pad(sourceElement.get(), "src"));
  GstCapsPtr offered(output ? gst_pad_query_caps(output.get(), nullptr) : nullptr);
  if (!offered || !offersExactly(offered.get(), width, height))
    gst_caps_append(wanted.get(), gst_caps_new_empty_simple("video/x-raw"));
  g_object_set(sourceFilterElement.get(), "caps", wanted.get(), nullptr);
}

bool GstCapture::scalesFrames() const {
  return scaleElement && !gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(scaleElement.get()));
}

namespace {

// PipeWire takes a frame's memory back when its camera goes away, even from a frame still
// held, which is then read unmapped; held frames are read (converted, copied when the
// camera is lost) after they come, so a PipeWire source copies each frame into memory of
// its own, as it is made. Sources of other kinds keep their memory while it is held.
void copyPipeWireFrames(GstElement* element) {
  if (GST_IS_BIN(element)) {
    GstIterator* children = gst_bin_iterate_recurse(GST_BIN(element));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
      copyPipeWireFrames(GST_ELEMENT(g_value_get_object(&item)));
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
    return;
  }
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "pipewiresrc") == 0) {
    g_object_set(element, "always-copy", TRUE, nullptr);
  }
}

}  // namespace

bool GstCapture::linkSource(GstElement* next, std::string& reason) {
  copyPipeWireFrames(sourceElement.get());
  gst_bin_add(GST_BIN(pipelineElement.get()), sourceElement.get());
  if (!gst_element_link(sourceElement.get(), next)) {
    reason = "it has no video output that can be linked";
    return false;
  }
  return true;
}

bool GstCapture::setGoing(std::string& reason) {
  // A camera says which sizes it has only once it is open (READY).
  if (gst_element_set_state(pipelineElement.get(), GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
    reason = pendingError(kBusWait, "cannot be started");
    return false;
  }
  preferSourceSize();
  GstStateChangeReturn result = gst_element_set_state(pipelineElement.get(), GST_STATE_PAUSED);
  if (result == GST_STATE_CHANGE_FAILURE) {
    reason = pendingError(kBusWait, "cannot be started");
    return false;
  }
  // A live source cannot preroll; it must not be held back to a clock either, nor held up
  // by frames not taken yet.
  live = result == GST_STATE_CHANGE_NO_PREROLL;
  startTarget = GST_STATE_PAUSED;
  if (!live) return true;
  // Until the first frame is taken (the window still being made) one frame waits, the
  // newest: two waiting then, with one taken and one being made, would make a live source
  // fill a fourth frame, and keep it in its pool for the rest of the run.
  g_object_set(sinkElement.get(), "sync", FALSE, "drop", TRUE, "max-buffers", 1u, nullptr);
  startTarget = GST_STATE_PLAYING;
  if (gst_element_set_state(pipelineElement.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    reason = pendingError(kBusWait, "cannot be started");
    return false;
  }
  return true;
}

GstCapture::Start GstCapture::advance(GstClockTime wait, std::string& reason) {
  std::lock_guard<std::recursive_mutex> lock(lifecycle);
  if (running) return Start::Playing;
  if (!pipelineElement || startTarget == GST_STATE_VOID_PENDING) {
    reason = "the capture was stopped while it started";
    return Start::Failed;
  }
  GstMessagePtr message(gst_bus_timed_pop_filtered(
      bus.get(), wait, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
  if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
    reason = errorText(message.get());
    return fail(reason);
  }
  // Handled by the first pollBus(): a short file may end while it starts.
  if (message) endPending = true;
  GstState current = GST_STATE_VOID_PENDING;
  GstStateChangeReturn result = gst_element_get_state(pipelineElement.get(), &current, nullptr, 0);
  if (result == GST_STATE_CHANGE_FAILURE) {
    reason = pendingError(kBusWait, "cannot be started");
    return fail(reason);
  }
  if (result != GST_STATE_CHANGE_ASYNC && current == startTarget) {
    if (startTarget == GST_STATE_PLAYING) {
      startTarget = GST_STATE_VOID_PENDING;
      running = true;
      return Start::Playing;
    }
    startTarget = GST_STATE_PLAYING;
    if (gst_element_set_state(pipelineElement.get(), GST_STATE_PLAYING) ==
        GST_STATE_CHANGE_FAILURE) {
      reason = pendingError(kBusWait, "cannot be started");
      return fail(reason);
    }
  }
  if (std::chrono::steady_clock::now() > startDeadline) {
    reason = "did not start within 5 seconds";
    return fail(reason);
  }
  return Start::Pending;
}

// The error message may reach the bus a little after the state change has failed, hence the wait.
// Messages of other types met on the way are discarded.
std::string GstCapture::pendingError(GstClockTime wait, const std::string& fallback) {
  GstMessagePtr message(gst_bus_timed_pop_filtered(bus.get(), wait, GST_MESSAGE_ERROR));
  return message ? errorText(message.get()) : fallback;
}

GstCapture::Frame GstCapture::pullFrame(std::string& reason) {
  if (!running) return Frame::None;
  GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sinkElement.get()), 0));
  if (!sample) return Frame::None;
  if (!checkSample(sample.get(), reason)) return Frame::Rejected;
  const long long takenAt = wallTimeOf(sample.get());
  auto taken = std::make_unique<HeldSample>(std::move(sample), checkedInfo, converter);
  if (!taken->isMapped()) {
    reason = "a frame could not be mapped";
    return Frame::Rejected;
  }
  held = std::move(taken);
  heldTime = takenAt;
  if (live && !keepsTwo) {
    g_object_set(sinkElement.get(), "max-buffers", 2u, nullptr);
    keepsTwo = true;
  }
  return Frame::New;
}

// The frame's timestamp as a time on the pipeline's clock, moved onto the wall clock by the
// difference between the two, read back to back once: frames keep the spacing their source
// gave them, however late they are taken. A flushing seek (a file starting over) gives the
// pipeline a new base time, so the clock time goes on.
long long GstCapture::wallTimeOf(GstSample* sample) {
  GstClockPtr clock(gst_element_get_clock(pipelineElement.get()));
  if (!clock) return LineTime::now();
  if (!clockTied) {
    const GstClockTime clockNow = gst_clock_get_time(clock.get());
    wallLessClock = LineTime::now() - static_cast<long long>(clockNow);
    clockTied = true;
  }
  const GstBuffer* buffer = gst_sample_get_buffer(sample);
  const GstSegment* segment = gst_sample_get_segment(sample);
  GstClockTime running = GST_CLOCK_TIME_NONE;
  if (GST_BUFFER_PTS_IS_VALID(buffer) && segment != nullptr && segment->format == GST_FORMAT_TIME)
    running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  const GstClockTime at = running == GST_CLOCK_TIME_NONE
                              ? gst_clock_get_time(clock.get())
                              : gst_element_get_base_time(pipelineElement.get()) + running;
  return static_cast<long long>(at) + wallLessClock;
}

FrameRate GstCapture::frameRate() const {
  if (!checkedCaps) return {};
  return {GST_VIDEO_INFO_FPS_N(&checkedInfo), GST_VIDEO_INFO_FPS_D(&checkedInfo)};
}

// Every sample of a stream usually shares one caps object: it is read only when it changes.
bool GstCapture::checkSample(GstSample* sample, std::string& reason) {
  GstCaps* caps = gst_sample_get_caps(sample);
  if (caps == nullptr || gst_sample_get_buffer(sample) == nullptr) {
    reason = "a frame came without usable caps";
    return false;
  }
  if (caps == checkedCaps.get()) return true;
  checkedCaps.reset();
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps)) {
    reason = "a frame came without usable caps";
    return false;
  }
  if (!isTakenFormat(GST_VIDEO_INFO_FORMAT(&info)) || GST_VIDEO_INFO_WIDTH(&info) != width ||
      GST_VIDEO_INFO_HEIGHT(&info) != height) {
    GCharPtr text(gst_caps_to_string(caps));
    reason = std::string("a frame came as ") + text.get() + ", not raw video of " +
             std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  checkedCaps.reset(gst_caps_ref(caps));
  checkedInfo = info;
  return true;
}

GstCapture::BusReport GstCapture::pollBus() {
  if (!running) return {};
  // An end that advance() took off the bus is acted on here, as its message is gone.
  if (endPending) {
    endPending = false;
    BusReport report = handleEnd();
    if (report.event != Event::None) return report;
  }
  // Goes on after a file has been rewound, until the bus is empty or something has to be reported.
  for (;;) {
    GstMessagePtr message(gst_bus_pop_filtered(
        bus.get(), static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
    if (!message) return {};
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
      return {Event::Failed, errorText(message.get())};
    }
    BusReport report = handleEnd();
    if (report.event != Event::None) return report;
  }
}

GstCapture::BusReport GstCapture::handleEnd() {
  if (!loops) return {Event::Ended, "the stream ended"};
  // The flush clears the end-of-stream condition, so data flows again from the start without
  // leaving the running state.
  gboolean seeked = gst_element_seek_simple(
      pipelineElement.get(), GST_FORMAT_TIME,
      static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
  if (!seeked) return {Event::Failed, "cannot seek back to the start of the file"};
  return {};
}

std::optional<std::chrono::nanoseconds> GstCapture::sourceFrameInterval() const {
  if (!sourceElement) return std::nullopt;
  GstPadPtr output(gst_element_get_static_pad(sourceElement.get(), "src"));
  GstCapsPtr caps(output ? gst_pad_get_current_caps(output.get()) : nullptr);
  if (!caps || gst_caps_is_empty(caps.get())) return std::nullopt;
  gint numerator = 0;
  gint denominator = 0;
  if (!gst_structure_get_fraction(gst_caps_get_structure(caps.get(), 0), "framerate", &numerator,
                                  &denominator) ||
      numerator <= 0 || denominator <= 0) {
    return std::chrono::nanoseconds(0);
  }
  return std::chrono::nanoseconds(gst_util_uint64_scale_int(GST_SECOND, denominator, numerator));
}

bool GstCapture::claimsToPlay() const {
  if (!running) return false;
  GstState state = GST_STATE_NULL;
  gst_element_get_state(pipelineElement.get(), &state, nullptr, 0);
  return state == GST_STATE_PLAYING;
}

void GstCapture::stop() {
  std::lock_guard<std::recursive_mutex> lock(lifecycle);
  running = false;
  startTarget = GST_STATE_VOID_PENDING;
  endPending = false;
  clockTied = false;
  held.reset();
  checkedCaps.reset();
  if (pipelineElement) gst_element_set_state(pipelineElement.get(), GST_STATE_NULL);
  sinkElement.reset();
  balanceElement.reset();
  scaleElement.reset();
  sourceFilterElement.reset();
  sourceElement.reset();
  bus.reset();
  pipelineElement.reset();
}
