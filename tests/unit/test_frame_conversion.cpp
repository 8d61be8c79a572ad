// Frames reach the grabber in the source's own format; the lines asked of a frame, and its
// small picture, are converted from it. Checked against videoconvert (and videoscale) of the
// whole frame in a pipeline of their own.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FrameRect.h"
#include "TestSupport.h"
#include "capture/GstCapture.h"
#include "capture/GstHandles.h"
#include "capture/GstRuntime.h"
#include "capture/GstSourceFactory.h"
#include "capture/HeldSample.h"
#include "ofVideoGrabber.h"

namespace {

const bool configHomeReady = (useTemporaryConfigHome(), true);

// Still pictures, so that every frame of one equals the frame of another pipeline: chroma
// that changes from each line and column to the next (a band one line off shows), and a
// smooth two-colour ramp for the scaled picture.
const std::string kChromaDetail = "videotestsrc pattern=chroma-zone-plate kx2=60 ky2=60 kxy=30";
const std::string kRamp =
    "videotestsrc pattern=gradient foreground-color=0xffff8000 background-color=0xff2040ff";
// Luma that changes from each pixel to the next under flat chroma, and one flat colour: the
// pixels a small picture is picked from, and the colours they are given.
const std::string kLumaDetail = "videotestsrc pattern=zone-plate kx2=40 ky2=40";
const std::string kFlatColour = "videotestsrc pattern=solid-color foreground-color=0xff3080c0";

std::string rawCaps(const std::string& format, int w, int h) {
  return "video/x-raw,format=" + format + ",width=" + std::to_string(w) +
         ",height=" + std::to_string(h);
}

// The first frame the appsink "out" of description receives, as packed RGB rows.
std::vector<unsigned char> firstFrame(const std::string& description, FrameSize size) {
  std::string reason;
  if (!GstRuntime::initialise(reason)) return {};
  GError* raw = nullptr;
  GstElementPtr pipeline = adoptElement(gst_parse_launch(description.c_str(), &raw));
  GErrorPtr error(raw);
  if (!pipeline || error) return {};
  GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
  std::vector<unsigned char> rgb;
  GstVideoInfo info;
  if (sample && gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())) &&
      GST_VIDEO_INFO_WIDTH(&info) == size.width && GST_VIDEO_INFO_HEIGHT(&info) == size.height) {
    MappedVideoFrame frame(info, gst_sample_get_buffer(sample.get()));
    const size_t rowBytes = static_cast<size_t>(size.width) * 3;
    for (int y = 0; frame.isMapped() && y < size.height; ++y) {
      rgb.insert(rgb.end(), frame.row(y), frame.row(y) + rowBytes);
    }
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return rgb;
}

// What videoconvert makes of the frame of source in format, whole.
std::vector<unsigned char> convertedWhole(const std::string& source, const std::string& format,
                                          FrameSize size) {
  return firstFrame(source + " num-buffers=1 ! " + rawCaps(format, size.width, size.height) +
                        " ! videoconvert ! video/x-raw,format=RGB ! appsink name=out",
                    size);
}

// The largest difference between two values at the same place.
int largestDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  int largest = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    largest = std::max(largest, std::abs(a[i] - b[i]));
  }
  return largest;
}

std::string describe(const FrameRect& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + " at " + std::to_string(r.x) +
         "," + std::to_string(r.y);
}

// The bands a slit of 1 or 4 lines takes: rows across the whole width and columns down the
// whole height, at the first line, just past the middle (an odd line) and the last.
std::vector<FrameRect> slitBands(FrameSize size) {
  std::vector<FrameRect> bands;
  for (int lines : {1, 4}) {
    for (int y : {0, size.height / 2 + 1, size.height - lines}) {
      bands.push_back({0, y, size.width, lines});
    }
    for (int x : {0, size.width / 2 + 1, size.width - lines}) {
      bands.push_back({x, 0, lines, size.height});
    }
  }
  return bands;
}

struct ConversionCase {
  const char* format;
  FrameSize size;
};

class FrameConversionTest : public ::testing::TestWithParam<ConversionCase> {
protected:
  void TearDown() override { ofVideoGrabber::setSourceOverride(""); }

  // Opens source in the case's format at its size and takes a frame.
  ::testing::AssertionResult openWithFrame(const std::string& source) {
    const ConversionCase& c = GetParam();
    ofVideoGrabber::setSourceOverride(source + " ! " +
                                      rawCaps(c.format, c.size.width, c.size.height));
    CapturedStdout out;
    grabber.initGrabber(c.size.width, c.size.height, false);
    const std::string printed = out.finish();
    if (!grabber.bGrabberInited) return ::testing::AssertionFailure() << printed;
    if (!waitForNewFrame(grabber)) return ::testing::AssertionFailure() << "no frame came";
    return ::testing::AssertionSuccess();
  }

  ofVideoGrabber grabber;
};

// Value for value: the slit's bands, and the whole frame, as videoconvert gives the frame.
TEST_P(FrameConversionTest, BandsAndTheWholeFrameAreWhatVideoconvertMakesOfTheFrame) {
  const ConversionCase& c = GetParam();
  const std::vector<unsigned char> whole = convertedWhole(kChromaDetail, c.format, c.size);
  ASSERT_EQ(whole.size(), static_cast<size_t>(c.size.width) * c.size.height * 3);
  ASSERT_TRUE(openWithFrame(kChromaDetail));

  for (const FrameRect& band : slitBands(c.size)) {
    SCOPED_TRACE(describe(band));
    std::vector<unsigned char> converted(static_cast<size_t>(band.width) * band.height * 3);
    ASSERT_TRUE(grabber.getPixels(band, converted.data()));
    const std::vector<unsigned char> expected = pixelsOf(whole, c.size.width, band);
    EXPECT_EQ(largestDifference(converted, expected), 0);
  }
  const unsigned char* pixels = grabber.getPixels();
  EXPECT_EQ(largestDifference(std::vector<unsigned char>(pixels, pixels + whole.size()), whole), 0);

  std::vector<unsigned char> untouched(12, 7);
  EXPECT_FALSE(grabber.getPixels({c.size.width - 1, 0, 2, 2}, untouched.data()))
      << "a rectangle past the frame's edge";
  EXPECT_EQ(untouched, std::vector<unsigned char>(12, 7));
}

// The small picture takes the frame's pixels nearest to its own: against videoconvert !
// videoscale (RGB first, then filtered), a value of a smooth picture moves by up to 3.
TEST_P(FrameConversionTest, TheScaledPictureIsVideoscaleOfTheConvertedFrameWithinRounding) {
  const ConversionCase& c = GetParam();
  const FrameSize small{160, c.size.height * 160 / c.size.width};
  const std::vector<unsigned char> expected =
      firstFrame(kRamp + " num-buffers=1 ! " + rawCaps(c.format, c.size.width, c.size.height) +
                     " ! videoconvert ! videoscale ! video/x-raw,format=RGB,width=160,height=" +
                     std::to_string(small.height) + " ! appsink name=out",
                 small);
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(openWithFrame(kRamp));

  std::vector<unsigned char> picture(expected.size());
  ASSERT_TRUE(grabber.getScaledPixels(small, picture.data()));
  EXPECT_LE(largestDifference(picture, expected), 3);
}

// Value for value: each pixel of the small picture is the frame's pixel nearest to its
// centre as videoconvert gives the whole frame (same matrix and range).
TEST_P(FrameConversionTest, TheScaledPictureIsTheNearestPixelsOfTheConvertedFrame) {
  const ConversionCase& c = GetParam();
  const FrameSize small{160, c.size.height * 160 / c.size.width};
  const auto nearest = [](int index, int count, int extent) {
    return static_cast<int>((2LL * index + 1) * extent / (2 * count));
  };
  for (const std::string& source : {kLumaDetail, kFlatColour}) {
    SCOPED_TRACE(source);
    const std::vector<unsigned char> whole = convertedWhole(source, c.format, c.size);
    ASSERT_EQ(whole.size(), static_cast<size_t>(c.size.width) * c.size.height * 3);
    std::vector<unsigned char> expected;
    for (int y = 0; y < small.height; ++y) {
      for (int x = 0; x < small.width; ++x) {
        const FrameRect pixel{nearest(x, small.width, c.size.width),
                              nearest(y, small.height, c.size.height), 1, 1};
        const std::vector<unsigned char> rgb = pixelsOf(whole, c.size.width, pixel);
        expected.insert(expected.end(), rgb.begin(), rgb.end());
      }
    }
    grabber.close();
    ASSERT_TRUE(openWithFrame(source));
    std::vector<unsigned char> picture(expected.size());
    ASSERT_TRUE(grabber.getScaledPixels(small, picture.data()));
    EXPECT_EQ(largestDifference(picture, expected), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FormatsAndSizes, FrameConversionTest,
    ::testing::Values(ConversionCase{"YUY2", {320, 240}}, ConversionCase{"NV12", {320, 240}},
                      ConversionCase{"I420", {320, 240}}, ConversionCase{"RGB", {320, 240}},
                      ConversionCase{"YUY2", {1920, 1080}}, ConversionCase{"NV12", {1920, 1080}},
                      ConversionCase{"I420", {1920, 1080}}, ConversionCase{"RGB", {1920, 1080}}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
      return std::string(info.param.format) + "_" + std::to_string(info.param.size.width);
    });

// Every new frame gives its own band, though the band's converter is the same: snow
// changes every pixel from one frame to the next.
TEST(FrameBandsTest, ABandComesAfreshFromEveryNewFrame) {
  ofVideoGrabber::setSourceOverride("videotestsrc pattern=snow ! video/x-raw,format=YUY2");
  ofVideoGrabber grabber;
  CapturedStdout out;
  grabber.initGrabber(320, 240, false);
  const std::string printed = out.finish();
  ofVideoGrabber::setSourceOverride("");
  ASSERT_TRUE(grabber.bGrabberInited) << printed;

  const FrameRect row{0, 100, 320, 1};
  std::vector<unsigned char> earlier;
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(waitForNewFrame(grabber));
    std::vector<unsigned char> band(320 * 3);
    ASSERT_TRUE(grabber.getPixels(row, band.data()));
    const unsigned char* whole = grabber.getPixels() + 100 * 320 * 3;
    EXPECT_EQ(band, std::vector<unsigned char>(whole, whole + band.size())) << "frame " << frame;
    EXPECT_NE(band, earlier) << "frame " << frame;
    earlier = band;
  }
}

// The format of the frames the capture's appsink receives.
std::string takenFormat(const GstCapture& capture) {
  GstIterator* sinks = gst_bin_iterate_sinks(GST_BIN(capture.pipeline()));
  GValue item = G_VALUE_INIT;
  std::string format;
  if (gst_iterator_next(sinks, &item) == GST_ITERATOR_OK) {
    GstPadPtr input(gst_element_get_static_pad(GST_ELEMENT(g_value_get_object(&item)), "sink"));
    GstCapsPtr caps(input ? gst_pad_get_current_caps(input.get()) : nullptr);
    GstVideoInfo info;
    if (caps && gst_video_info_from_caps(&info, caps.get())) format = GST_VIDEO_INFO_NAME(&info);
    g_value_unset(&item);
  }
  gst_iterator_free(sinks);
  return format;
}

// Starts source in capture at 320 x 240 and takes a frame.
::testing::AssertionResult startWithFrame(GstCapture& capture, const std::string& source) {
  std::string reason;
  if (!GstRuntime::initialise(reason)) return ::testing::AssertionFailure() << reason;
  CaptureSource made = GstSourceFactory::fromOverride(source, {}, reason);
  if (!made.element || !capture.start(std::move(made), 320, 240, reason)) {
    return ::testing::AssertionFailure() << source << ": " << reason;
  }
  GstCapture::Frame frame = GstCapture::Frame::None;
  waitUntil([&] { return (frame = capture.pullFrame(reason)) != GstCapture::Frame::None; }, 10);
  if (frame != GstCapture::Frame::New)
    return ::testing::AssertionFailure() << "no frame: " << reason;
  return ::testing::AssertionSuccess();
}

struct TakenCase {
  const char* source;
  const char* taken;
};

// A camera's formats are taken as they come, scaled or not; RGB when the source offers it;
// a format the colour balance cannot adjust becomes RGB on the way.
TEST(FramesTakenTest, TheSourcesOwnFormatReachesTheAppsink) {
  for (const TakenCase& c : {TakenCase{"videotestsrc ! video/x-raw,format=YUY2", "YUY2"},
                             TakenCase{"videotestsrc ! video/x-raw,format=NV12", "NV12"},
                             TakenCase{"videotestsrc ! video/x-raw,format=I420,width=640,"
                                       "height=480",
                                       "I420"},
                             TakenCase{"videotestsrc", "RGB"},
                             TakenCase{"videotestsrc ! video/x-raw,format=GRAY8", "RGB"}}) {
    SCOPED_TRACE(c.source);
    GstCapture capture;
    ASSERT_TRUE(startWithFrame(capture, c.source));
    EXPECT_EQ(takenFormat(capture), c.taken);
  }
}

double meanOf(const HeldSample& frame) {
  double sum = 0;
  for (int y = 0; y < 240; ++y) sum += meanByte(frame.row(y), 320 * 3);
  return sum / 240;
}

// The settings dialog's colour balance works on the camera's own format.
TEST(FramesTakenTest, TheColourBalanceAdjustsFramesInTheSourcesFormat) {
  GstCapture capture;
  ASSERT_TRUE(
      startWithFrame(capture, "videotestsrc pattern=white is-live=true ! video/x-raw,format=YUY2"));
  ASSERT_NE(capture.balance(), nullptr);
  EXPECT_GT(meanOf(*capture.heldFrame()), 240);

  g_object_set(capture.balance(), "brightness", -0.5, nullptr);
  std::string reason;
  EXPECT_TRUE(waitUntil(
      [&] {
        return capture.pullFrame(reason) == GstCapture::Frame::New &&
               meanOf(*capture.heldFrame()) < 160;
      },
      10))
      << reason;
  EXPECT_EQ(takenFormat(capture), "YUY2");
}

}  // namespace
