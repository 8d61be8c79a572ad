/*
 * Makes WebM test clips with GStreamer and reads frame numbers back from their pixels. Both makers
 * build a pipeline text and hand it to encodeClip, which plays it into the file; one then
 * truncates the result, the other gives each frame a colour that numberOfColour turns back into
 * its number. Writing and reading colours share kStep, kBlue and level(), so the two directions
 * change together.
 */
#include "CutShortClip.h"

#include <gst/gst.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr std::uintmax_t kKeptBytes = 100000;
// Frame i of a numbered clip: red and green step by i's low and high three bits.
constexpr int kStep = 32;
constexpr int kBlue = 128;

// The middle of a band 32 levels wide, which leaves room for coding loss on both sides: 0 gives
// 16, 7 gives 240.
int level(int bits) { return kStep * bits + kStep / 2; }

}  // namespace

bool encodeClip(const std::string& description, const std::string& path) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // A parse can report an error and still return a partial pipeline, so both are released.
  if (error != nullptr) {
    g_error_free(error);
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
  const bool done = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  // An element must be back in the NULL state before its last reference goes; this also closes the
  // file.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return done;
}

bool makeCutShortClip(const std::string& path) {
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

bool makeNumberedClip(const std::string& path, int frames, int fps) {
  if (frames < 1 || frames > 64) return false;
  const std::string caps =
      "video/x-raw,format=I420,width=64,height=48,framerate=" + std::to_string(fps) + "/1";
  // concat plays its inputs one after another, so the one-frame sources linked below become frames
  // 0, 1, 2 and so on.
  std::string description = "concat name=c ! vp8enc ! webmmux ! filesink name=out";
  for (int i = 0; i < frames; ++i) {
    char colour[16];
    std::snprintf(colour, sizeof(colour), "0xff%02x%02x%02x", level(i % 8) & 0xff,
                  level(i / 8) & 0xff, kBlue);
    description += std::string(" videotestsrc num-buffers=1 pattern=solid-color") +
                   " foreground-color=" + colour + " ! " + caps + " ! c.";
  }
  return encodeClip(description, path);
}

int numberOfColour(const unsigned char* rgb) {
  if (std::abs(rgb[2] - kBlue) > kStep / 2) return -1;
  const int low = rgb[0] / kStep;
  const int high = rgb[1] / kStep;
  // Only the middle half of a band counts. Red 50 is in band 1 (middle 48) and passes; red 60 is
  // 12 away, more than 8, and gives -1.
  if (std::abs(rgb[0] - level(low)) > kStep / 4 || std::abs(rgb[1] - level(high)) > kStep / 4)
    return -1;
  return low + 8 * high;
}
