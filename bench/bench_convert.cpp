// Converting a camera frame's slit to RGB against converting the whole frame, measured in the
// same run: one 1920 x 1080 frame in each camera format (YUY2, NV12, I420), converted as a
// band of 1 or 4 rows, a band of 1 or 4 columns, the 160-wide picture, and whole. The
// figure to watch is each band's time over the whole frame's (over_whole), not the times.
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "capture/FrameConverter.h"
#include "capture/GstHandles.h"
#include "capture/MappedVideoFrame.h"

namespace {

const FrameSize kFrame{1920, 1080};
const char* const kFormats[] = {"YUY2", "NV12", "I420"};

// One frame of a busy test picture in format, as a source sends it.
GstSamplePtr cameraFrame(const std::string& format) {
  const std::string description =
      "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw,format=" + format +
      ",width=" + std::to_string(kFrame.width) + ",height=" + std::to_string(kFrame.height) +
      " ! appsink name=out";
  GstElementPtr pipeline = adoptElement(gst_parse_launch(description.c_str(), nullptr));
  GstElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
  gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
  GstSamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND));
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return sample;
}

struct Work {
  const char* name;
  FrameRect from;
  FrameSize to;
};

const Work kWork[] = {
    {"whole", {0, 0, kFrame.width, kFrame.height}, kFrame},
    {"row_1", {0, 541, kFrame.width, 1}, {kFrame.width, 1}},
    {"row_4", {0, 541, kFrame.width, 4}, {kFrame.width, 4}},
    {"column_1", {961, 0, 1, kFrame.height}, {1, kFrame.height}},
    {"column_4", {961, 0, 4, kFrame.height}, {4, kFrame.height}},
    {"picture_160", {0, 0, kFrame.width, kFrame.height}, {160, 90}},
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The median time of converting the whole frame, the reference each band is set against.
double wholeFrameSeconds(FrameConverter& converter, const GstVideoFrame& frame) {
  const Work& whole = kWork[0];
  std::vector<unsigned char> rgb(static_cast<size_t>(whole.to.width) * whole.to.height * 3);
  std::vector<double> times;
  std::string reason;
  for (int i = 0; i < 31; ++i) {
    const Clock::time_point start = Clock::now();
    converter.convert(frame, whole.from, whole.to, rgb.data(), reason);
    times.push_back(secondsSince(start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void BM_Convert(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  const Work& work = kWork[state.range(1)];
  GstSamplePtr sample = cameraFrame(kFormats[format]);
  GstVideoInfo info;
  if (!sample || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get()))) {
    state.SkipWithError("no frame");
    return;
  }
  MappedVideoFrame frame(info, gst_sample_get_buffer(sample.get()));
  FrameConverter converter;
  const double whole = wholeFrameSeconds(converter, frame.video());
  std::vector<unsigned char> rgb(static_cast<size_t>(work.to.width) * work.to.height * 3);
  std::string reason;
  double spent = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (!converter.convert(frame.video(), work.from, work.to, rgb.data(), reason)) {
      state.SkipWithError(reason.c_str());
      return;
    }
    benchmark::DoNotOptimize(rgb.data());
    spent += secondsSince(start);
  }
  state.counters["whole_us"] = whole * 1e6;
  state.counters["over_whole"] = spent / static_cast<double>(state.iterations()) / whole;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  benchmark::Initialize(&argc, argv);
  for (int format = 0; format < 3; ++format) {
    for (int work = 0; work < static_cast<int>(sizeof(kWork) / sizeof(kWork[0])); ++work) {
      benchmark::RegisterBenchmark(
          (std::string("Convert/") + kFormats[format] + "/" + kWork[work].name).c_str(), BM_Convert)
          ->Args({format, work})
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
