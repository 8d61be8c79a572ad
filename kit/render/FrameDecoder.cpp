#include "FrameDecoder.h"

#include <gst/app/gstappsink.h>
#include <sched.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "capture/FrameConverter.h"
#include "capture/GstHandles.h"
#include "capture/GstRuntime.h"
#include "capture/GstSourceFactory.h"
#include "render/LibavVideoDecoder.h"

namespace {

// Frames that may wait decoded for the render: enough to keep the decoder's threads busy.
const guint kWaitingFrames = 8;
// libav's own most for a decoder's threads.
const int kMostDecoderThreads = 16;
// What the render's appsink takes: frames, or a stream left for libav's decoder.
const char* const kFramesOrPictures =
    "video/x-raw; video/x-h264, parsed=(boolean)true; video/x-h265, parsed=(boolean)true";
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

// decodebin stops at a parsed stream that libav's own decoder is to decode here, and hands
// it on as it is.
gboolean onAutoplugContinue(GstElement*, GstPad*, GstCaps* caps, gpointer) {
  const GstStructure* stream =
      gst_caps_get_size(caps) == 1 ? gst_caps_get_structure(caps, 0) : nullptr;
  gboolean parsed = FALSE;
  if (stream == nullptr || !gst_structure_get_boolean(stream, "parsed", &parsed) || !parsed)
    return TRUE;
  return LibavVideoDecoder::decodes(caps) ? FALSE : TRUE;
}

// The file source's decodebin leaves the streams libav decodes here to it.
void leaveToLibav(GstElement* fileSource) {
  GstIterator* found =
      gst_bin_iterate_all_by_element_factory_name(GST_BIN(fileSource), "decodebin");
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(found, &item) == GST_ITERATOR_OK) {
    g_signal_connect(g_value_get_object(&item), "autoplug-continue", G_CALLBACK(onAutoplugContinue),
                     nullptr);
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(found);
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
  // A stream decoded by libav's decoder itself, and where its pictures lie in the file.
  std::unique_ptr<LibavVideoDecoder> direct;
  GstSegment segment{};
  bool finished = false;
  bool framed = false;
  GstVideoInfo in{};
  std::unique_ptr<ReadFrame> frame;
  // The slit's lines of the frame, converted as in the live program.
  FrameConverter converter;
  std::vector<unsigned char> band;

  State() {
    gst_video_info_init(&in);
    gst_segment_init(&segment, GST_FORMAT_TIME);
  }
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
  // The current frame, mapped for reading; null with reason.
  const GstVideoFrame* current(std::string& reason) {
    if (direct) return direct->frame(reason);
    if (!sample) {
      reason = "no frame";
      return nullptr;
    }
    if (!frame) frame = std::make_unique<ReadFrame>(in, gst_sample_get_buffer(sample.get()));
    if (!frame->mapped) {
      reason = "the frame cannot be read";
      return nullptr;
    }
    return &frame->frame;
  }
  // The next frame libav's decoder gives: Waiting when it needs another picture first.
  Next decoded(std::string& reason) {
    switch (direct->receive(reason)) {
      case LibavVideoDecoder::Next::NeedsPicture: return Next::Waiting;
      case LibavVideoDecoder::Next::End: return Next::End;
      case LibavVideoDecoder::Next::Failed: return Next::Failed;
      case LibavVideoDecoder::Next::Frame: break;
    }
    const GstVideoFrame* made = direct->frame(reason);
    if (made == nullptr) return Next::Failed;
    in = made->info;
    framed = true;
    return Next::Frame;
  }
  // Hands a parsed picture to libav's decoder, started on the first; false with reason.
  bool decode(GstSample* picture, std::string& reason) {
    if (!direct) {
      direct = std::make_unique<LibavVideoDecoder>();
      const int threads = std::min(usableProcessors(), kMostDecoderThreads);
      if (!direct->open(gst_sample_get_caps(picture), std::max(threads, 1), reason)) return false;
    }
    if (const GstSegment* where = gst_sample_get_segment(picture))
      gst_segment_copy_into(where, &segment);
    return direct->send(gst_sample_get_buffer(picture), reason);
  }
  // Where the current frame starts (or ends) in the source's stream time, nanoseconds; false
  // when it has no timestamp.
  bool streamTime(bool end, guint64& at) const;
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

bool FrameDecoder::State::streamTime(bool end, guint64& at) const {
  guint64 length = GST_CLOCK_TIME_NONE;
  const GstSegment* where = nullptr;
  if (direct) {
    const long long start = direct->presentationTime();
    const long long lasts = direct->frameDuration();
    if (start < 0) return false;
    at = static_cast<guint64>(start);
    if (lasts >= 0) length = static_cast<guint64>(lasts);
    where = &segment;
  } else {
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample.get()) : nullptr;
    if (buffer == nullptr || !GST_BUFFER_PTS_IS_VALID(buffer)) return false;
    at = GST_BUFFER_PTS(buffer);
    length = GST_BUFFER_DURATION(buffer);
    where = gst_sample_get_segment(sample.get());
  }
  // A file's last frame ends where the file does.
  if (end && GST_CLOCK_TIME_IS_VALID(length)) at += length;
  if (where != nullptr && where->format == GST_FORMAT_TIME) {
    const guint64 streamTime = gst_segment_to_stream_time(where, GST_FORMAT_TIME, at);
    if (streamTime != GST_CLOCK_TIME_NONE) at = streamTime;
  }
  return true;
}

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
  // Scaled frames need GStreamer's decoder; otherwise libav decodes what it would decode.
  const bool toLibav = state->file && !size;
  if (toLibav) leaveToLibav(sourceElement);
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
  GstCapsPtr raw(toLibav ? gst_caps_from_string(kFramesOrPictures)
                         : gst_caps_new_empty_simple("video/x-raw"));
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
  // Frames libav's decoder holds come before the next picture is read.
  if (state->direct) {
    const Next decoded = state->decoded(reason);
    if (decoded != Next::Waiting) return decoded;
  }
  GstSample* raw = nullptr;
  while ((raw = gst_app_sink_try_pull_sample(
              GST_APP_SINK(state->sink), static_cast<GstClockTime>(milliseconds) * GST_MSECOND))) {
    if (gst_structure_has_name(gst_caps_get_structure(gst_sample_get_caps(raw), 0), "video/x-raw"))
      break;
    const GstSamplePtr picture(raw);
    if (!state->decode(raw, reason)) return Next::Failed;
    const Next decoded = state->decoded(reason);
    if (decoded != Next::Waiting) return decoded;
  }
  if (raw != nullptr) {
    state->sample.reset(raw);
    state->framed = true;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(raw))) {
      reason = "frames of unknown layout";
      return Next::Failed;
    }
    // The converter follows a new layout by itself.
    state->in = info;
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
    if (state->direct && !state->finished) {
      state->direct->finish();
      state->finished = true;
      const Next decoded = state->decoded(reason);
      if (decoded != Next::Waiting) return decoded;
    }
    if (!state->framed && !state->hasVideo()) {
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

FrameRate FrameDecoder::frameRate() const {
  return {GST_VIDEO_INFO_FPS_N(&state->in), GST_VIDEO_INFO_FPS_D(&state->in)};
}

double FrameDecoder::duration() {
  gint64 length = 0;
  if (!gst_element_query_duration(state->pipeline.get(), GST_FORMAT_TIME, &length) || length <= 0)
    return 0.0;
  return static_cast<double>(length) / GST_SECOND;
}

double FrameDecoder::position() const { return timeOf(true); }

double FrameDecoder::start() const { return timeOf(false); }

long long FrameDecoder::presentationTime() const {
  guint64 at = 0;
  return state->streamTime(false, at) ? static_cast<long long>(at) : -1;
}

double FrameDecoder::timeOf(bool end) const {
  guint64 at = 0;
  return state->streamTime(end, at) ? static_cast<double>(at) / GST_SECOND : 0.0;
}

const unsigned char* FrameDecoder::lines(bool alongColumns, int first, int count, size_t& rowBytes,
                                         std::string& reason) {
  const GstVideoFrame* frame = state->current(reason);
  if (frame == nullptr) return nullptr;
  const int width = GST_VIDEO_FRAME_WIDTH(frame);
  const int height = GST_VIDEO_FRAME_HEIGHT(frame);
  const FrameRect from =
      alongColumns ? FrameRect{first, 0, count, height} : FrameRect{0, first, width, count};
  state->band.resize(static_cast<size_t>(from.width) * from.height * 3);
  if (!state->converter.convert(*frame, from, {from.width, from.height}, state->band.data(),
                                reason)) {
    return nullptr;
  }
  rowBytes = static_cast<size_t>(from.width) * 3;
  return state->band.data();
}
