#include "FrameDecoder.h"

#include <gst/app/gstappsink.h>
#include <sched.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <tuple>
#include <vector>

#include "capture/GstHandles.h"
#include "capture/GstRuntime.h"
#include "capture/GstSourceFactory.h"

namespace {

// Frames that may wait decoded for the render: enough to keep the decoder's threads busy.
const guint kWaitingFrames = 8;
// Lines converted on each side of those asked for, and the line a band starts on a multiple
// of: a subsampled format's chroma is then read and resampled as in a whole frame.
const int kMargin = 8;
const int kAlign = 8;
// Bands whose converters are kept; a travelling slit asks for a new one every frame.
const size_t kKeptConverters = 8;

struct ConverterFree {
  void operator()(GstVideoConverter* converter) const { gst_video_converter_free(converter); }
};
using GstVideoConverterPtr = std::unique_ptr<GstVideoConverter, ConverterFree>;

// A buffer mapped for reading as a video frame; unmapped when it goes away.
class ReadFrame {
public:
  ReadFrame(GstVideoInfo& info, GstBuffer* buffer)
      : mapped(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ) == TRUE) {}
  ~ReadFrame() {
    if (mapped) gst_video_frame_unmap(&frame);
  }
  ReadFrame(const ReadFrame&) = delete;
  ReadFrame& operator=(const ReadFrame&) = delete;
  GstVideoFrame frame{};
  const bool mapped;
};

// One band's conversion: the source rectangle to RGB pixels of its own.
struct BandConverter {
  GstVideoConverterPtr converter;
  GstVideoInfo out{};
  std::vector<unsigned char> pixels;
  // The band's first camera line (row or column).
  int first = 0;
};

// The band that holds lines first..first + count - 1 of extent lines, with room around them.
std::pair<int, int> bandAround(int first, int count, int extent) {
  const int from = std::max(0, (first - kMargin) / kAlign * kAlign);
  const int to = std::min(extent, (first + count + kMargin + kAlign - 1) / kAlign * kAlign);
  return {from, to - from};
}

bool isVideoCaps(GstCaps* caps) {
  if (caps == nullptr || gst_caps_is_empty(caps)) return false;
  return g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "video/");
}

// The processors this process may run on.
int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// A decoder with threads of its own gets one a processor the process may use: libav's own
// count ("0", auto) takes every processor of the machine, which on fewer costs memory (a
// frame buffer a thread) and speed.
void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer) {
  GParamSpec* threads = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads");
  const int processors = usableProcessors();
  if (threads != nullptr && threads->value_type == G_TYPE_INT && processors > 0)
    g_object_set(element, "max-threads", processors, nullptr);
}

}  // namespace

struct FrameDecoder::State {
  GstElementPtr pipeline;
  GstElement* sink = nullptr;
  // The element decoded frames go into; decodebin's video pad is linked to it.
  GstElement* entry = nullptr;
  std::atomic<bool> videoLinked{false};
  bool file = false;
  GstSamplePtr sample;
  GstVideoInfo in{};
  std::unique_ptr<ReadFrame> frame;
  std::map<std::tuple<bool, int, int>, BandConverter> converters;

  State() { gst_video_info_init(&in); }
  ~State() {
    frame.reset();
    sample.reset();
    if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  }

  // decodebin's first video pad goes on to the frames' entry; other streams stay unlinked.
  static void onPad(GstElement*, GstPad* pad, gpointer self) {
    auto* state = static_cast<State*>(self);
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
    if (!isVideoCaps(caps.get()) || state->videoLinked) return;
    GstPadPtr entryPad(gst_element_get_static_pad(state->entry, "sink"));
    if (gst_pad_link(pad, entryPad.get()) == GST_PAD_LINK_OK) state->videoLinked = true;
  }
  // Whether a video stream reached the frames' entry.
  bool hasVideo() const {
    if (videoLinked) return true;
    GstPadPtr entryPad(gst_element_get_static_pad(entry, "sink"));
    GstPadPtr peer(gst_pad_get_peer(entryPad.get()));
    if (!peer) return false;
    // A file's decoder offers its video stream through a ghost pad, aimed once it is found.
    if (!GST_IS_GHOST_PAD(peer.get())) return true;
    GstPadPtr target(gst_ghost_pad_get_target(GST_GHOST_PAD(peer.get())));
    return static_cast<bool>(target);
  }
};

FrameDecoder::FrameDecoder() : state(std::make_unique<State>()) {}

FrameDecoder::~FrameDecoder() = default;

bool FrameDecoder::open(const std::string& source, std::optional<FrameSize> size,
                        std::string& reason) {
  if (!GstRuntime::initialise(reason)) return false;
  CaptureSource made = GstSourceFactory::fromOverride(source, {}, reason);
  if (!made.element) return false;
  state->file = made.isFile;
  state->pipeline = adoptElement(gst_pipeline_new("render"));
  GstBin* bin = GST_BIN(state->pipeline.get());
  g_signal_connect(bin, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);
  GstElement* sourceElement = made.element.get();
  gst_bin_add(bin, made.element.release());

  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  GstElement* queueEnd = sink;
  if (size) {
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstCapsPtr sized(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, size->width, "height",
                                         G_TYPE_INT, size->height, nullptr));
    g_object_set(filter, "caps", sized.get(), nullptr);
    gst_bin_add_many(bin, scale, filter, sink, nullptr);
    gst_element_link_many(scale, filter, sink, nullptr);
    queueEnd = scale;
  } else {
    gst_bin_add(bin, sink);
  }
  state->sink = sink;
  state->entry = queueEnd;
  // Frames in the source's own format, in memory the converter reads; every one of them.
  GstCapsPtr raw(gst_caps_new_empty_simple("video/x-raw"));
  gst_app_sink_set_caps(GST_APP_SINK(sink), raw.get());
  g_object_set(sink, "sync", FALSE, "max-buffers", kWaitingFrames, "drop", FALSE,
               "enable-last-sample", FALSE, nullptr);

  if (state->file) {
    // The file's own decoder hands on its video stream alone.
    if (!gst_element_link(sourceElement, queueEnd)) {
      reason = "cannot link the file's decoder";
      return false;
    }
  } else {
    GstElement* decoder = gst_element_factory_make("decodebin", nullptr);
    if (decoder == nullptr) {
      reason = "the GStreamer element decodebin is not installed";
      return false;
    }
    gst_bin_add(bin, decoder);
    if (!gst_element_link(sourceElement, decoder)) {
      reason = "cannot link the source to decodebin";
      return false;
    }
    g_signal_connect(decoder, "pad-added", G_CALLBACK(State::onPad), state.get());
  }
  if (gst_element_set_state(state->pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    std::string failure;
    if (next(0, failure) == Next::Failed) {
      reason = failure;
    } else {
      reason = "the pipeline does not start";
    }
    return false;
  }
  return true;
}

FrameDecoder::Next FrameDecoder::next(int milliseconds, std::string& reason) {
  state->frame.reset();
  GstSample* raw = gst_app_sink_try_pull_sample(
      GST_APP_SINK(state->sink), static_cast<GstClockTime>(milliseconds) * GST_MSECOND);
  if (raw != nullptr) {
    state->sample.reset(raw);
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(raw))) {
      reason = "frames of unknown layout";
      return Next::Failed;
    }
    if (!gst_video_info_is_equal(&info, &state->in)) {
      state->in = info;
      state->converters.clear();
    }
    return Next::Frame;
  }
  GstBusPtr bus(gst_element_get_bus(state->pipeline.get()));
  GstMessagePtr message(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
  if (message) {
    GError* error = nullptr;
    gst_message_parse_error(message.get(), &error, nullptr);
    GErrorPtr owned(error);
    const bool unknown = error != nullptr && error->domain == GST_STREAM_ERROR &&
                         (error->code == GST_STREAM_ERROR_TYPE_NOT_FOUND ||
                          error->code == GST_STREAM_ERROR_WRONG_TYPE);
    const std::string said = error != nullptr ? error->message : "the source failed";
    if (unknown) {
      reason = "not a video: " + said;
    } else {
      reason = state->hasVideo() ? said : "no video stream";
    }
    return Next::Failed;
  }
  if (gst_app_sink_is_eos(GST_APP_SINK(state->sink))) {
    if (!state->sample && !state->hasVideo()) {
      reason = "no video stream";
      return Next::Failed;
    }
    return Next::End;
  }
  return Next::Waiting;
}

FrameSize FrameDecoder::frameSize() const {
  return {GST_VIDEO_INFO_WIDTH(&state->in), GST_VIDEO_INFO_HEIGHT(&state->in)};
}

bool FrameDecoder::isFile() const { return state->file; }

double FrameDecoder::duration() {
  gint64 length = 0;
  if (!gst_element_query_duration(state->pipeline.get(), GST_FORMAT_TIME, &length) || length <= 0)
    return 0.0;
  return static_cast<double>(length) / GST_SECOND;
}

double FrameDecoder::position() const { return timeOf(true); }

double FrameDecoder::start() const { return timeOf(false); }

double FrameDecoder::timeOf(bool end) const {
  if (!state->sample) return 0.0;
  GstBuffer* buffer = gst_sample_get_buffer(state->sample.get());
  const GstSegment* segment = gst_sample_get_segment(state->sample.get());
  if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return 0.0;
  guint64 at = GST_BUFFER_PTS(buffer);
  // A file's last frame ends where the file does.
  if (end && GST_BUFFER_DURATION_IS_VALID(buffer)) at += GST_BUFFER_DURATION(buffer);
  if (segment != nullptr && segment->format == GST_FORMAT_TIME) {
    const guint64 streamTime = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, at);
    if (streamTime != GST_CLOCK_TIME_NONE) at = streamTime;
  }
  return static_cast<double>(at) / GST_SECOND;
}

const unsigned char* FrameDecoder::lines(bool alongColumns, int first, int count, size_t& rowBytes,
                                         std::string& reason) {
  if (!state->sample) {
    reason = "no frame";
    return nullptr;
  }
  if (!state->frame) {
    state->frame =
        std::make_unique<ReadFrame>(state->in, gst_sample_get_buffer(state->sample.get()));
  }
  if (!state->frame->mapped) {
    reason = "the frame cannot be read";
    return nullptr;
  }
  const int width = GST_VIDEO_INFO_WIDTH(&state->in);
  const int height = GST_VIDEO_INFO_HEIGHT(&state->in);
  const auto [from, span] = bandAround(first, count, alongColumns ? width : height);
  const auto key = std::make_tuple(alongColumns, from, span);
  auto found = state->converters.find(key);
  if (found == state->converters.end()) {
    if (state->converters.size() >= kKeptConverters) state->converters.clear();
    BandConverter band;
    band.first = from;
    const int outWidth = alongColumns ? span : width;
    const int outHeight = alongColumns ? height : span;
    gst_video_info_set_format(&band.out, GST_VIDEO_FORMAT_RGB, outWidth, outHeight);
    // The converter changes format and size only.
    GST_VIDEO_INFO_FPS_N(&band.out) = GST_VIDEO_INFO_FPS_N(&state->in);
    GST_VIDEO_INFO_FPS_D(&band.out) = GST_VIDEO_INFO_FPS_D(&state->in);
    GST_VIDEO_INFO_PAR_N(&band.out) = GST_VIDEO_INFO_PAR_N(&state->in);
    GST_VIDEO_INFO_PAR_D(&band.out) = GST_VIDEO_INFO_PAR_D(&state->in);
    GST_VIDEO_INFO_INTERLACE_MODE(&band.out) = GST_VIDEO_INFO_INTERLACE_MODE(&state->in);
    GstStructure* config = gst_structure_new(
        "GstVideoConverter", GST_VIDEO_CONVERTER_OPT_SRC_X, G_TYPE_INT, alongColumns ? from : 0,
        GST_VIDEO_CONVERTER_OPT_SRC_Y, G_TYPE_INT, alongColumns ? 0 : from,
        GST_VIDEO_CONVERTER_OPT_SRC_WIDTH, G_TYPE_INT, outWidth, GST_VIDEO_CONVERTER_OPT_SRC_HEIGHT,
        G_TYPE_INT, outHeight, nullptr);
    band.converter.reset(gst_video_converter_new(&state->in, &band.out, config));
    if (!band.converter) {
      reason = "frames of this format cannot be converted";
      return nullptr;
    }
    band.pixels.resize(GST_VIDEO_INFO_SIZE(&band.out));
    found = state->converters.emplace(key, std::move(band)).first;
  }
  BandConverter& band = found->second;
  GstBuffer* target =
      gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), band.pixels.data(),
                                  band.pixels.size(), 0, band.pixels.size(), nullptr, nullptr);
  GstVideoFrame out;
  if (!gst_video_frame_map(&out, &band.out, target, GST_MAP_WRITE)) {
    gst_buffer_unref(target);
    reason = "no room for the converted lines";
    return nullptr;
  }
  gst_video_converter_frame(band.converter.get(), &state->frame->frame, &out);
  gst_video_frame_unmap(&out);
  gst_buffer_unref(target);
  rowBytes = static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&band.out, 0));
  const size_t offset = static_cast<size_t>(first - band.first) * (alongColumns ? 3 : rowBytes);
  return band.pixels.data() + offset;
}
