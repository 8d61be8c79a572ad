// Streams GStreamer decodes with libav's own decoder are decoded by libav directly for a
// render. Their lines must be what decodebin and videoconvert make of the whole frame,
// whatever the file says of its colours, and their times those GStreamer gives the frames.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FrameRect.h"
#include "TestSupport.h"
#include "capture/FrameConverter.h"
#include "capture/GstHandles.h"
#include "capture/GstRuntime.h"
#include "render/LibavVideoDecoder.h"

namespace {

const int kFrames = 4;

// A few frames of moving colour and grain at 10 fps: chroma differs from each pixel to the
// next, so a line, a range or a chroma siting taken wrong shows.
bool encode(const std::string& path, int w, int h, const std::vector<std::string>& codec) {
  std::vector<std::string> args = {"ffmpeg",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                                       ":rate=10,noise=alls=40:allf=t",
                                   "-frames:v",
                                   std::to_string(kFrames)};
  args.insert(args.end(), codec.begin(), codec.end());
  args.push_back(path);
  return runQuietly(args);
}

// A frame as decodebin and videoconvert give it: packed RGB, and where it starts in the file.
struct WholeFrame {
  std::vector<unsigned char> rgb;
  long long start = -1;
};

// Every sample the appsink "out" of description receives, until its end.
std::vector<GstSamplePtr> samplesOf(const std::string& description) {
  std::vector<GstSamplePtr> samples;
  std::string reason;
  if (!GstRuntime::initialise(reason)) return samples;
  GstElementPtr pipeline = adoptElement(gst_parse_launch(description.c_str(), nullptr));
  if (!pipeline) return samples;
  GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  while (GstSample* raw = gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 20 * GST_SECOND))
    samples.emplace_back(raw);
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return samples;
}

// Every frame of the file, whole.
std::vector<WholeFrame> wholeFrames(const std::string& path) {
  std::vector<WholeFrame> frames;
  for (const GstSamplePtr& sample : samplesOf("filesrc location=" + path +
                                              " ! decodebin ! videoconvert ! "
                                              "video/x-raw,format=RGB ! appsink name=out "
                                              "sync=false")) {
    GstVideoInfo info;
    GstVideoFrame frame;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())) ||
        !gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
      break;
    std::vector<unsigned char> rgb;
    const size_t rowBytes = static_cast<size_t>(GST_VIDEO_INFO_WIDTH(&info)) * 3;
    for (int y = 0; y < GST_VIDEO_INFO_HEIGHT(&info); ++y) {
      const auto* row = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                        static_cast<size_t>(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
      rgb.insert(rgb.end(), row, row + rowBytes);
    }
    gst_video_frame_unmap(&frame);
    frames.push_back({std::move(rgb), static_cast<long long>(GST_BUFFER_PTS(buffer))});
  }
  return frames;
}

// The file's video as GStreamer's demuxer and parser hand it to a decoder: its caps and its
// pictures, in decoding order.
struct ParsedStream {
  GstCapsPtr caps;
  std::vector<GstSamplePtr> pictures;
};

ParsedStream parsedStream(const std::string& path) {
  ParsedStream parsed;
  parsed.pictures = samplesOf("filesrc location=" + path +
                              " ! parsebin ! appsink name=out sync=false "
                              "caps=\"video/x-h264,parsed=true;video/x-h265,parsed=true;"
                              "video/x-vp8\"");
  if (!parsed.pictures.empty())
    parsed.caps.reset(gst_caps_ref(gst_sample_get_caps(parsed.pictures.front().get())));
  return parsed;
}

std::vector<std::string> h264(std::vector<std::string> more) {
  std::vector<std::string> args = {"-c:v", "libx264", "-preset", "veryfast"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

// Each encoding a camera or a phone writes, and the colour tags a file may carry: rows at the
// edges and on odd lines, a band, a column, all equal to the whole frame's conversion.
TEST(LibavVideoDecoderTest, TheLinesAndTimesAreThoseOfGStreamersDecoding) {
  TempDir dir;
  const struct {
    const char* name;
    int w, h;
    std::vector<std::string> codec;
  } cases[] = {
      {"untagged.mp4", 320, 240, h264({"-pix_fmt", "yuv420p"})},
      {"untagged-hd.mp4", 1280, 720, h264({"-pix_fmt", "yuv420p"})},
      {"bt709.mp4", 320, 240,
       h264({"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
             "-color_trc", "bt709"})},
      {"bt601-hd.mp4", 1280, 720,
       h264({"-pix_fmt", "yuv420p", "-colorspace", "smpte170m", "-color_primaries", "smpte170m",
             "-color_trc", "smpte170m"})},
      {"full-range.mp4", 320, 240, h264({"-pix_fmt", "yuv420p", "-color_range", "pc"})},
      {"full-range-bt709.mp4", 320, 240,
       h264({"-pix_fmt", "yuvj420p", "-colorspace", "bt709", "-color_primaries", "bt709",
             "-color_trc", "bt709"})},
      {"chroma-top-left.mp4", 320, 240,
       h264({"-pix_fmt", "yuv420p", "-chroma_sample_location", "topleft"})},
      {"yuv422.mp4", 320, 240, h264({"-pix_fmt", "yuv422p"})},
      {"yuv444.mp4", 320, 240, h264({"-pix_fmt", "yuv444p"})},
      {"ten-bit.mp4", 320, 240, h264({"-pix_fmt", "yuv420p10le"})},
      {"matroska.mkv", 320, 240, h264({"-pix_fmt", "yuv420p"})},
      {"transport.ts", 320, 240, h264({"-pix_fmt", "yuv420p"})},
      {"hevc.mp4",
       320,
       240,
       {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-x265-params",
        "log-level=none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/" + c.name;
    ASSERT_TRUE(encode(path, c.w, c.h, c.codec));
    const auto whole = wholeFrames(path);
    ASSERT_EQ(whole.size(), static_cast<size_t>(kFrames));
    const ParsedStream stream = parsedStream(path);
    ASSERT_TRUE(LibavVideoDecoder::decodes(stream.caps.get()));
    LibavVideoDecoder decoder;
    std::string reason;
    ASSERT_TRUE(decoder.open(stream.caps.get(), 2, reason)) << reason;
    FrameConverter converter;
    const FrameRect rects[] = {{0, 0, c.w, 1},  {0, 117, c.w, 1}, {0, c.h - 1, c.w, 1},
                               {0, 61, c.w, 4}, {161, 0, 1, c.h}, {c.w - 1, 0, 1, c.h},
                               {0, 0, c.w, c.h}};
    size_t sent = 0, decoded = 0;
    for (;;) {
      const LibavVideoDecoder::Next next = decoder.receive(reason);
      ASSERT_NE(next, LibavVideoDecoder::Next::Failed) << reason;
      if (next == LibavVideoDecoder::Next::End) break;
      if (next == LibavVideoDecoder::Next::NeedsPicture) {
        ASSERT_LT(sent, stream.pictures.size()) << "asked for a picture past the last";
        ASSERT_TRUE(decoder.send(gst_sample_get_buffer(stream.pictures[sent++].get()), reason))
            << reason;
        if (sent == stream.pictures.size()) decoder.finish();
        continue;
      }
      ASSERT_LT(decoded, whole.size());
      const WholeFrame& want = whole[decoded];
      EXPECT_EQ(decoder.presentationTime(), want.start) << decoded;
      EXPECT_EQ(decoder.frameDuration(), 100000000LL) << decoded;
      const GstVideoFrame* frame = decoder.frame(reason);
      ASSERT_NE(frame, nullptr) << reason;
      ASSERT_EQ(GST_VIDEO_FRAME_WIDTH(frame), c.w);
      ASSERT_EQ(GST_VIDEO_FRAME_HEIGHT(frame), c.h);
      for (const FrameRect& rect : rects) {
        std::vector<unsigned char> rgb(static_cast<size_t>(rect.width) * rect.height * 3);
        ASSERT_TRUE(converter.convert(*frame, rect, {rect.width, rect.height}, rgb.data(), reason))
            << reason;
        ASSERT_EQ(rgb, pixelsOf(want.rgb, c.w, rect))
            << "frame " << decoded << ", lines at " << rect.x << "," << rect.y << " " << rect.width
            << "x" << rect.height;
      }
      ++decoded;
    }
    EXPECT_EQ(decoded, whole.size());
  }
}

// A stream GStreamer decodes with a decoder of its own stays with GStreamer, as do streams
// not yet parsed whole.
TEST(LibavVideoDecoderTest, OtherStreamsAreLeftToGStreamer) {
  TempDir dir;
  const std::string vp8 = dir.path() + "/vp8.webm";
  ASSERT_TRUE(encode(vp8, 160, 120, {"-c:v", "libvpx"}));
  const ParsedStream stream = parsedStream(vp8);
  ASSERT_TRUE(stream.caps);
  EXPECT_FALSE(LibavVideoDecoder::decodes(stream.caps.get()));
  for (const char* caps : {"video/x-h264, parsed=(boolean)true, alignment=(string)nal",
                           "video/x-h264, parsed=(boolean)true, alignment=(string)au, "
                           "interlace-mode=(string)mixed"}) {
    GstCapsPtr unparsed(gst_caps_from_string(caps));
    EXPECT_FALSE(LibavVideoDecoder::decodes(unparsed.get())) << caps;
  }
  GstCapsPtr whole(
      gst_caps_from_string("video/x-h264, parsed=(boolean)true, alignment=(string)au"));
  EXPECT_TRUE(LibavVideoDecoder::decodes(whole.get()));
}
