// The engine's tick for a new camera frame against two references measured in the same run:
// R, a memcpy of one 640 x 480 RGB frame (see FrameCopyReference.h), and U, such a frame
// loaded into a texture (the picture the view paints). With the camera at 1920 x 1080 (row
// and column slit, preview hidden) the tick is set against R1080, a copy of a frame that size.
// The figures to watch are the ratios (update_over_R, update_over_R_plus_U), not the times.
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "EngineTick.h"
#include "FrameCopyReference.h"
#include "ofTexture.h"

namespace {

using namespace engine_tick;
using frame_copy_reference::median;

const int kW = 640, kH = 480;
const size_t kFrameBytes = static_cast<size_t>(kW) * kH * 3;
std::vector<unsigned char> testFrame() {
  std::vector<unsigned char> frame(kFrameBytes);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<unsigned char>(i * 7 + (i >> 10));
  return frame;
}

// The median of many single runs, each after the same short pause that the engine's ticks
// get between polls, so that references and ticks start from equally warm caches.
template <typename Work>
double medianSeconds(int runs, Work work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    std::this_thread::sleep_for(kPollPause);
    const Clock::time_point start = Clock::now();
    work();
    times.push_back(secondsSince(start));
  }
  return median(times);
}

double measureCopy() { return frame_copy_reference::coldSeconds(); }

double measureUpload() {
  const std::vector<unsigned char> frame = testFrame();
  ofTexture texture;
  texture.allocate(kW, kH, PixelLayout::Rgb);
  texture.loadData(frame.data(), kW, kH, PixelLayout::Rgb);
  return medianSeconds(200, [&] { texture.loadData(frame.data(), kW, kH, PixelLayout::Rgb); });
}

const int kW1080 = 1920, kH1080 = 1080;

struct References {
  double copy = 0.0;    // R
  double upload = 0.0;  // U
  double warmCopy = 0.0;
  double copy1080 = 0.0;  // R1080
};

// Measured once per run, before the engine starts, and shared by every benchmark.
const References& references() {
  static const References measured{
      measureCopy(), measureUpload(), frame_copy_reference::warmSeconds(),
      frame_copy_reference::coldSeconds(static_cast<size_t>(kW1080) * kH1080 * 3)};
  return measured;
}

void BM_ReferenceFrameCopy(benchmark::State& state) {
  const std::vector<unsigned char> from = testFrame();
  std::vector<unsigned char> to(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::ClobberMemory();
  }
  state.counters["R_us"] = references().copy * 1e6;
  state.counters["R_warm_us"] = references().warmCopy * 1e6;
  state.counters["R1080_us"] = references().copy1080 * 1e6;
}

void BM_ReferenceFrameUpload(benchmark::State& state) {
  const std::vector<unsigned char> frame = testFrame();
  ofTexture texture;
  texture.allocate(kW, kH, PixelLayout::Rgb);
  for (auto _ : state) texture.loadData(frame.data(), kW, kH, PixelLayout::Rgb);
  state.counters["U_us"] = references().upload * 1e6;
}

// The first frames give the images their storage and textures: not part of the tick cost.
// Returns the median tick for a new frame.
double medianNewFrameTick(benchmark::State& state, testApp& app) {
  for (int i = 0; i < 5; ++i) timedNewFrameTick(app);
  std::vector<double> ticks;
  for (auto _ : state) {
    const double took = timedNewFrameTick(app);
    ticks.push_back(took);
    state.SetIterationTime(took);
  }
  return median(ticks);
}

// update() for a new frame from the real grabber, the preview hidden or shown.
void runEngine(benchmark::State& state, bool previewShown) {
  const References& ref = references();
  Engine engine;
  if (!engine.opened()) {
    state.SkipWithError("the test source did not open");
    return;
  }
  testApp& app = engine.app;
  app.setSlit(SlitDirection::Row, 1);
  app.toggleVideoVisible(previewShown ? 1 : 0);
  const double typical = medianNewFrameTick(state, app);
  const double reference = previewShown ? ref.copy + ref.upload : ref.copy;
  state.counters["update_us"] = typical * 1e6;
  state.counters[previewShown ? "update_over_R_plus_U" : "update_over_R"] = typical / reference;
  state.counters["limit"] = previewShown ? 1.25 : 0.25;
}

// update() for a new 1920 x 1080 frame, the camera asked for that size, preview hidden.
void runEngine1080(benchmark::State& state, SlitDirection slit) {
  const References& ref = references();
  Engine engine(kFastSource1080, kW1080, kH1080);
  if (!engine.opened() || engine.app.grabber.width != kW1080) {
    state.SkipWithError("the 1920 x 1080 test source did not open at that size");
    return;
  }
  testApp& app = engine.app;
  app.setSlit(slit, 1);
  app.toggleVideoVisible(0);
  const double typical = medianNewFrameTick(state, app);
  state.counters["update_us"] = typical * 1e6;
  state.counters["update_over_R1080"] = typical / ref.copy1080;
  state.counters["limit"] = 1.0;
}

void BM_UpdatePreviewHidden(benchmark::State& state) { runEngine(state, false); }
void BM_UpdatePreviewShown(benchmark::State& state) { runEngine(state, true); }
void BM_Update1080RowSlit(benchmark::State& state) { runEngine1080(state, SlitDirection::Row); }
void BM_Update1080ColumnSlit(benchmark::State& state) {
  runEngine1080(state, SlitDirection::Column);
}

BENCHMARK(BM_ReferenceFrameCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceFrameUpload)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePreviewHidden)->UseManualTime()->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdatePreviewShown)->UseManualTime()->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update1080RowSlit)->UseManualTime()->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update1080ColumnSlit)->UseManualTime()->Iterations(600)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  references();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
