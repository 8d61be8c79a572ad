#include "WebmEncoding.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "AtomicFileWriter.h"

namespace {

// Pictures in the pipeline at once: one being converted, the rest waiting. More would only
// hold frames back from a slow encoder that is dropping them anyway.
const size_t kSlots = 3;
// A new cluster at least this often, and the file synced as often: a cut file loses no more.
const gint64 kClusterNanoseconds = GST_SECOND;
const auto kSyncEvery = std::chrono::milliseconds(1000);
// A keyframe at least every this many seconds, so that a player can seek.
const int kKeyframeSeconds = 2;
// vp8enc's speed in real time (its fastest, 16).
const int kEncoderSpeed = 16;
// The coarsest quantizer the encoder may use (of 63).
const int kWorstQuantizer = 24;
// The rate assumed for a source that states none.
const FrameRate kAssumedRate{30, 1};

GstElement* makeElement(const char* factory, std::string& missing) {
  GstElement* element = gst_element_factory_make(factory, nullptr);
  if (element == nullptr && missing.empty()) missing = factory;
  return element;
}

}  // namespace

// One pooled picture: its pixels, the lines that changed since it was last filled, and
// whether the pipeline holds it.
struct WebmEncoding::Slot {
  WebmEncoding* owner = nullptr;
  std::unique_ptr<unsigned char[]> pixels;
  std::vector<unsigned char> stale;
  bool busy = false;
};

WebmEncoding::WebmEncoding(int fd, std::string path) : fd(fd), filePath(std::move(path)) {}

WebmEncoding::~WebmEncoding() {
  if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  pipeline.reset();
  if (fd >= 0) ::close(fd);
}

bool WebmEncoding::start(FrameSize size, FrameRate rate, bool columns, int delayMs,
                         std::string& reason) {
  pictureSize = size;
  alongColumns = columns;
  if (!rate.known()) rate = kAssumedRate;
  frameDuration = gst_util_uint64_scale_int(GST_SECOND, rate.denominator, rate.numerator);
  const size_t bytes = static_cast<size_t>(size.width) * size.height * 3;
  const size_t lines = static_cast<size_t>(columns ? size.width : size.height);
  for (size_t i = 0; i < kSlots; ++i) {
    auto slot = std::make_unique<Slot>();
    slot->owner = this;
    slot->pixels.reset(new unsigned char[bytes]);
    slot->stale.assign(lines, 1);
    slots.push_back(std::move(slot));
  }
  lastSync = std::chrono::steady_clock::now();
  if (!build(rate, delayMs, reason)) return false;
  if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    if (!hasFailed(reason)) reason = "the video pipeline does not start";
    return false;
  }
  return true;
}

bool WebmEncoding::build(FrameRate rate, int delayMs, std::string& reason) {
  std::string missing;
  pipeline = adoptElement(gst_pipeline_new("video"));
  source = makeElement("appsrc", missing);
  GstElement* convert = makeElement("videoconvert", missing);
  // Tests only: each frame held this long before the encoder, as a slow encoder holds it.
  GstElement* delay = makeElement("identity", missing);
  GstElement* encoder = makeElement("vp8enc", missing);
  GstElement* mux = makeElement("webmmux", missing);
  GstElement* sink = makeElement("appsink", missing);
  if (!missing.empty()) {
    for (GstElement* made : {source, convert, delay, encoder, mux, sink}) {
      if (made != nullptr) gst_object_unref(gst_object_ref_sink(made));
    }
    source = nullptr;
    reason = "GStreamer element " + missing + " missing (gstreamer1.0-plugins-good)";
    return false;
  }
  GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", "width",
                                      G_TYPE_INT, pictureSize.width, "height", G_TYPE_INT,
                                      pictureSize.height, "framerate", GST_TYPE_FRACTION,
                                      rate.numerator, rate.denominator, nullptr));
  // The pool bounds what waits in the source; it never blocks the caller.
  g_object_set(source, "caps", caps.get(), "format", GST_FORMAT_TIME, "max-bytes",
               static_cast<guint64>(0), "block", FALSE, nullptr);
  // Real time at the encoder's fastest, on one thread (more cost more than they save on a
  // picture that changes by a band), and no coarser than kWorstQuantizer: a strip row is
  // one pixel thin.
  g_object_set(encoder, "deadline", static_cast<gint64>(1), "cpu-used", kEncoderSpeed, "threads", 1,
               "max-quantizer", kWorstQuantizer, "keyframe-max-dist",
               std::max(1, kKeyframeSeconds * rate.numerator / rate.denominator), nullptr);
  g_object_set(mux, "streamable", TRUE, "max-cluster-duration", kClusterNanoseconds, nullptr);
  g_object_set(sink, "sync", FALSE, "emit-signals", TRUE, nullptr);
  g_signal_connect(sink, "new-sample", G_CALLBACK(onSample), this);
  g_object_set(delay, "sleep-time", static_cast<guint>(delayMs * 1000), nullptr);
  gst_bin_add_many(GST_BIN(pipeline.get()), source, convert, delay, encoder, mux, sink, nullptr);
  if (!gst_element_link_many(source, convert, delay, encoder, mux, sink, nullptr)) {
    reason = "the video pipeline cannot be linked";
    return false;
  }
  bus.reset(gst_element_get_bus(pipeline.get()));
  return true;
}

void WebmEncoding::released(gpointer data) {
  auto* slot = static_cast<Slot*>(data);
  WebmEncoding* owner = slot->owner;
  {
    std::lock_guard<std::mutex> lock(owner->slotMutex);
    slot->busy = false;
  }
  owner->slotFreed.notify_all();
}

WebmEncoding::Pushed WebmEncoding::push(const unsigned char* rgb, const Changed& changed,
                                        bool wait) {
  if (failed.load() || source == nullptr) return Pushed::Failed;
  const long long number = frameNumber++;
  markChanged(changed);
  Slot* slot = freeSlot(wait);
  if (slot == nullptr) return failed.load() ? Pushed::Failed : Pushed::Dropped;
  fill(*slot, rgb);
  const size_t bytes = static_cast<size_t>(pictureSize.width) * pictureSize.height * 3;
  GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, slot->pixels.get(),
                                                  bytes, 0, bytes, slot, released);
  GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(number) * frameDuration;
  GST_BUFFER_DURATION(buffer) = frameDuration;
  if (gst_app_src_push_buffer(GST_APP_SRC(source), buffer) != GST_FLOW_OK) {
    fail("the video pipeline takes no more frames");
    return Pushed::Failed;
  }
  return Pushed::Taken;
}

// A slot the pipeline let go of, marked busy; null when none is free (after waiting for one
// when asked).
WebmEncoding::Slot* WebmEncoding::freeSlot(bool wait) {
  std::unique_lock<std::mutex> lock(slotMutex);
  for (;;) {
    for (auto& slot : slots) {
      if (!slot->busy) {
        slot->busy = true;
        return slot.get();
      }
    }
    if (!wait || failed.load()) return nullptr;
    slotFreed.wait_for(lock, std::chrono::milliseconds(100));
  }
}

void WebmEncoding::markChanged(const Changed& changed) {
  std::lock_guard<std::mutex> lock(slotMutex);
  // Lines across the way the slots are kept touch all of them.
  const bool whole = changed.whole || changed.columns != alongColumns;
  const int lines = alongColumns ? pictureSize.width : pictureSize.height;
  const int first = std::clamp(changed.first, 0, lines);
  const int last = std::clamp(changed.first + changed.count, first, lines);
  for (auto& slot : slots) {
    if (whole) {
      std::fill(slot->stale.begin(), slot->stale.end(), 1);
    } else {
      std::fill(slot->stale.begin() + first, slot->stale.begin() + last, 1);
    }
  }
}

// Copies into the slot the lines that changed since it was last filled, run by run: whole
// rows at once, or a run of columns row by row.
void WebmEncoding::fill(Slot& slot, const unsigned char* rgb) {
  const size_t rowBytes = static_cast<size_t>(pictureSize.width) * 3;
  const int lines = static_cast<int>(slot.stale.size());
  int line = 0;
  while (line < lines) {
    if (slot.stale[static_cast<size_t>(line)] == 0) {
      ++line;
      continue;
    }
    int end = line;
    while (end < lines && slot.stale[static_cast<size_t>(end)] != 0) ++end;
    const size_t run = static_cast<size_t>(end - line);
    if (alongColumns) {
      for (int y = 0; y < pictureSize.height; ++y) {
        const size_t at = static_cast<size_t>(y) * rowBytes + static_cast<size_t>(line) * 3;
        std::memcpy(slot.pixels.get() + at, rgb + at, run * 3);
      }
    } else {
      const size_t at = static_cast<size_t>(line) * rowBytes;
      std::memcpy(slot.pixels.get() + at, rgb + at, run * rowBytes);
    }
    line = end;
  }
  std::fill(slot.stale.begin(), slot.stale.end(), 0);
}

GstFlowReturn WebmEncoding::onSample(GstElement* sink, gpointer self) {
  GstSamplePtr sample(gst_app_sink_pull_sample(GST_APP_SINK(sink)));
  if (!sample) return GST_FLOW_OK;
  return static_cast<WebmEncoding*>(self)->write(sample.get());
}

// The muxer's output straight into the file, synced once a second.
GstFlowReturn WebmEncoding::write(GstSample* sample) {
  if (failed.load()) return GST_FLOW_ERROR;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_OK;
  const bool written = AtomicFileWriter::writeAll(fd, map.data, map.size);
  const int error = errno;
  gst_buffer_unmap(buffer, &map);
  if (!written) {
    fail(std::strerror(error));
    return GST_FLOW_ERROR;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - lastSync >= kSyncEvery) {
    lastSync = now;
    if (::fdatasync(fd) != 0 && errno != EINVAL) {
      fail(std::strerror(errno));
      return GST_FLOW_ERROR;
    }
  }
  return GST_FLOW_OK;
}

void WebmEncoding::fail(const std::string& reason) {
  {
    std::lock_guard<std::mutex> lock(failureMutex);
    if (failure.empty()) failure = reason;
  }
  failed = true;
  slotFreed.notify_all();
}

bool WebmEncoding::hasFailed(std::string& reason) {
  if (bus) {
    GstMessagePtr message(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
    if (message) {
      GError* raw = nullptr;
      gst_message_parse_error(message.get(), &raw, nullptr);
      GErrorPtr error(raw);
      fail(error ? error->message : "the video pipeline failed");
    }
  }
  if (!failed.load()) return false;
  std::lock_guard<std::mutex> lock(failureMutex);
  reason = failure;
  return true;
}

void WebmEncoding::end() {
  if (source != nullptr) gst_app_src_end_of_stream(GST_APP_SRC(source));
}

bool WebmEncoding::finish(std::chrono::milliseconds wait, std::string& reason) {
  bool ended = false;
  if (bus && !failed.load()) {
    GstMessagePtr message(gst_bus_timed_pop_filtered(
        bus.get(), static_cast<GstClockTime>(wait.count()) * GST_MSECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    if (message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR) {
      GError* raw = nullptr;
      gst_message_parse_error(message.get(), &raw, nullptr);
      GErrorPtr error(raw);
      fail(error ? error->message : "the video pipeline failed");
    }
    ended = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
  }
  if (pipeline) gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  const bool synced = fd < 0 || ::fsync(fd) == 0 || errno == EINVAL;
  if (!synced) fail(std::strerror(errno));
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (hasFailed(reason)) return false;
  if (!ended) {
    reason = "the encoder did not finish within " + std::to_string(wait.count() / 1000) +
             " s; the frames written stay";
    return false;
  }
  return true;
}
