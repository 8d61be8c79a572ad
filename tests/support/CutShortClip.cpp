/*
 * Encodes a test clip with GStreamer and cuts it, which gives a video file that breaks off midway.
 * The pipeline's sink is found by its name, and the bus tells whether the clip was finished; only
 * a finished clip is cut.
 */
#include "CutShortClip.h"

#include <gst/gst.h>

#include <cstdint>
#include <filesystem>

namespace {

constexpr std::uintmax_t kKeptBytes = 100000;

}  // namespace

bool encodeClip(const std::string& description, const std::string& path) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (error != nullptr) {
    g_error_free(error);
    // The parser can report an error and still return a partial pipeline, so both are released.
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  g_object_set(sink, "location", path.c_str(), nullptr);
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, 30 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  // No message means that the 30 seconds ran out, which counts as a failure.
  const bool done = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  // An element must be back in the NULL state before its last reference goes.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return done;
}

bool makeCutShortClip(const std::string& path) {
  // 100 frames at 20 a second last 5 s; at 600 kbit/s that aims at about 375 kB, well above the
  // part kept.
  const char* const description =
      "videotestsrc num-buffers=100 ! video/x-raw,width=640,height=480,framerate=20/1"
      " ! vp8enc deadline=1 target-bitrate=600000 ! webmmux ! filesink name=out";
  if (!encodeClip(description, path)) return false;
  std::error_code ec;
  // A clip no longer than the part kept would not be cut at all.
  if (std::filesystem::file_size(path, ec) <= kKeptBytes || ec) return false;
  std::filesystem::resize_file(path, kKeptBytes, ec);
  return !ec;
}
