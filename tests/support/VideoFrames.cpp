/*
 * Turns a WebM file into brightness grids, one a frame, and compares such grids. decodeVideo
 * builds a GStreamer pipeline ending in an appsink, pulls samples from it on the calling thread
 * and hands each to addFrame, which packs the rows and has blockMeans reduce them. The pull loop
 * ends at the end of the stream, at an error on the bus or after too many empty waits. Times and
 * grids are appended together, so one index means the same frame in both lists.
 */
#include "VideoFrames.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstdlib>

// Only whole blocks count: at width 10 with blocks of 4, columns 8 and 9 are left out. block must
// be above zero, as it is both the step and part of the divisor.
std::vector<uint8_t> blockMeans(const unsigned char* rgb, int width, int height, int block) {
  std::vector<uint8_t> means;
  for (int by = 0; by + block <= height; by += block) {
    for (int bx = 0; bx + block <= width; bx += block) {
      int sum = 0;
      for (int y = by; y < by + block; ++y) {
        for (int x = bx; x < bx + block; ++x) {
          const unsigned char* p = rgb + (static_cast<size_t>(y) * width + x) * 3;
          sum += 299 * p[0] + 587 * p[1] + 114 * p[2];
        }
      }
      // The weights add up to 1000, so a white 4 x 4 block sums to 255 * 1000 * 16 = 4080000 and
      // divides back to 255. Blocks up to 91 pixels a side keep the sum within a 32-bit int.
      means.push_back(static_cast<uint8_t>(sum / (1000 * block * block)));
    }
  }
  return means;
}

int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 256 is one more than two bytes can differ by, so grids of unequal size fail any tolerance up
  // to 255. Two empty lists give 0.
  if (a.size() != b.size()) return 256;
  int largest = 0;
  for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

namespace {

void addFrame(DecodedVideo& video, GstSample* sample, int block) {
  video.opened = true;
  GstVideoInfo info;
  gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
  video.width = GST_VIDEO_INFO_WIDTH(&info);
  video.height = GST_VIDEO_INFO_HEIGHT(&info);
  video.rateNumerator = GST_VIDEO_INFO_FPS_N(&info);
  video.rateDenominator = GST_VIDEO_INFO_FPS_D(&info);
  GstVideoFrame frame;
  // A frame that cannot be mapped adds neither a time nor a grid, which keeps the two lists in
  // step.
  if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return;
  const int w = video.width;
  std::vector<unsigned char> packed(static_cast<size_t>(w) * video.height * 3);
  for (int y = 0; y < video.height; ++y) {
    // Rows lie a stride apart, which may exceed the pixels' bytes: a 162-pixel RGB row has 486
    // bytes but takes 488 in GStreamer's default layout. blockMeans expects no such padding.
    const auto* row = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                      static_cast<size_t>(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    std::copy(row, row + static_cast<size_t>(w) * 3, packed.begin() + static_cast<long>(y) * w * 3);
  }
  gst_video_frame_unmap(&frame);
  video.times.push_back(static_cast<int64_t>(GST_BUFFER_PTS(gst_sample_get_buffer(sample))));
  video.blocks.push_back(blockMeans(packed.data(), w, video.height, block));
}

}  // namespace

DecodedVideo decodeVideo(const std::string& path, int block) {
  DecodedVideo video;
  gst_init(nullptr, nullptr);
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = gst_element_factory_make("filesrc", nullptr);
  GstElement* demux = gst_element_factory_make("matroskademux", nullptr);
  GstElement* decoder = gst_element_factory_make("vp8dec", nullptr);
  GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  g_object_set(source, "location", path.c_str(), nullptr);
  GstCaps* rgb = gst_caps_from_string("video/x-raw,format=RGB");
  // Without sync the sink hands frames over as fast as they decode instead of waiting for their
  // times.
  g_object_set(sink, "caps", rgb, "sync", FALSE, nullptr);
  gst_caps_unref(rgb);
  gst_bin_add_many(GST_BIN(pipeline), source, demux, decoder, convert, sink, nullptr);
  gst_element_link(source, demux);
  gst_element_link_many(decoder, convert, sink, nullptr);
  // The demuxer makes its output pad only after reading the file's headers, so this link has to
  // wait for the signal.
  g_signal_connect(demux, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer next) {
                     GstPad* into =
                         gst_element_get_static_pad(static_cast<GstElement*>(next), "sink");
                     gst_pad_link(pad, into);
                     gst_object_unref(into);
                   }),
                   decoder);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // An error stops the stream without an end reaching the sink: the bus says so.
  for (int idle = 0; idle < 600;) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
    if (sample == nullptr) {
      // A null sample means either a timeout or the end of the stream, so the end is ruled out
      // first.
      if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
      if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        video.error = error != nullptr ? error->message : "error";
        if (error != nullptr) g_error_free(error);
        gst_message_unref(message);
        break;
      }
      // A frame does not reset the count: 600 empty waits of 100 ms, about 60 s in all, end the
      // loop.
      ++idle;
      continue;
    }
    addFrame(video, sample, block);
    gst_sample_unref(sample);
  }
  // Asked before the pipeline goes to NULL, because a stopped appsink also reports the end of the
  // stream. After a timeout it is false.
  video.whole = video.opened && video.error.empty() && gst_app_sink_is_eos(GST_APP_SINK(sink));
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return video;
}
