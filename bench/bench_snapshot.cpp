// Snapshot cost against a plain write of the same bytes, measured in the same run:
// the ratio of the two is the figure to watch, not the absolute times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FrameCopyReference.h"
#include "ofAppRunner.h"
#include "ofImage.h"
#include "ofLog.h"
#include "ofUtils.h"
#include "testApp.h"

namespace {

const int kW = 640, kH = 700;

std::string benchFolder() {
  static std::string folder = [] {
    char name[] = "/tmp/mr-bench-XXXXXX";
    return std::string(mkdtemp(name));
  }();
  return folder;
}

ofPixels stripPixels() {
  ofPixels pix;
  pix.width = kW;
  pix.height = kH;
  pix.bitsPerPixel = 24;
  pix.bytesPerPixel = 3;
  pix.pixels.reset(new unsigned char[kW * kH * 3]);
  for (int i = 0; i < kW * kH * 3; ++i)
    pix.pixels[i] = static_cast<unsigned char>((i * 7) ^ (i >> 11));
  pix.bAllocated = true;
  return pix;
}

void clearFolder() {
  for (const auto& e : std::filesystem::directory_iterator(benchFolder()))
    std::filesystem::remove(e.path());
}

// Reference: the raw strip bytes written and flushed to a new file.
void BM_ReferenceRawWrite(benchmark::State& state) {
  ofPixels pix = stripPixels();
  int n = 0;
  for (auto _ : state) {
    const std::string path = benchFolder() + "/raw_" + std::to_string(n++);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(pix.pixels.get(), 1, kW * kH * 3, f);
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
  }
  clearFolder();
}
BENCHMARK(BM_ReferenceRawWrite)->Unit(benchmark::kMillisecond);

// The snapshot: encode to PNG in memory, write a temporary file, link it into place.
void BM_SnapshotSave(benchmark::State& state) {
  ofInitFreeImage();
  ofPixels pix = stripPixels();
  int n = 0;
  for (auto _ : state) {
    const std::string path = benchFolder() + "/snapshot_" + std::to_string(n++) + ".png";
    if (!saveImageFromPixels(path, pix)) state.SkipWithError("save failed");
  }
  clearFolder();
}
BENCHMARK(BM_SnapshotSave)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Touches far more memory than any cache holds, as a PNG encode between snapshots does.
void evictCaches() {
  static std::vector<unsigned char> big(64 << 20, 1);
  for (size_t i = 0; i < big.size(); i += 64) big[i] = static_cast<unsigned char>(big[i] + 1);
  benchmark::ClobberMemory();
}

// takeCapture as the frame tick sees it: the strip copied and the file named. The write
// itself happens on the snapshot writer, which is let finish between iterations.
void BM_TakeCaptureInTheTick(benchmark::State& state) {
  class NoWindow : public ofAppBaseWindow {};
  static NoWindow noWindow;
  window = &noWindow;
  std::string climb;
  for (int i = 0; i < 40; ++i) climb += "../";
  ofSetDataPathRoot(climb + benchFolder().substr(1) + "/");
  // "take capture" is printed on every call; keep it out of the report.
  std::fflush(stdout);
  const int savedStdout = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  dup2(devNull, 1);
  close(devNull);
  testApp app;
  ofPixels strip = stripPixels();
  app.stripImage.setUseTexture(false);
  app.stripImage.setFromPixels(strip.pixels.get(), kW, kH, OF_IMAGE_COLOR, true);
  const double r = frame_copy_reference::coldSeconds();
  // The writer's first snapshot starts its buffers; the tick pays that once per run.
  app.takeCapture();
  app.waitForSnapshots();
  // R again beside every capture, from and to memory the eviction left cold: on a busy
  // machine both then meet the same conditions.
  std::vector<unsigned char> frameFrom(frame_copy_reference::kFrameBytes, 1);
  std::vector<unsigned char> frameTo(frame_copy_reference::kFrameBytes, 2);
  // The plain copy of the strip alone, the part of takeCapture that grows with the picture.
  std::vector<unsigned char> stripCopy(static_cast<size_t>(kW) * kH * 3, 3);
  std::vector<double> times, besideTimes, copyTimes;
  for (auto _ : state) {
    evictCaches();
    Clock::time_point start = Clock::now();
    std::memcpy(frameTo.data(), frameFrom.data(), frameFrom.size());
    benchmark::ClobberMemory();
    besideTimes.push_back(secondsSince(start));
    evictCaches();
    start = Clock::now();
    std::memcpy(stripCopy.data(), app.stripImage.getPixels(), stripCopy.size());
    benchmark::ClobberMemory();
    copyTimes.push_back(secondsSince(start));
    evictCaches();
    start = Clock::now();
    app.takeCapture();
    const double took = secondsSince(start);
    state.SetIterationTime(took);
    times.push_back(took);
    app.waitForSnapshots();
  }
  const double rBeside = frame_copy_reference::median(besideTimes);
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  std::fflush(stdout);
  dup2(savedStdout, 1);
  close(savedStdout);
  state.counters["R_us"] = r * 1e6;
  state.counters["R_warm_us"] = frame_copy_reference::warmSeconds() * 1e6;
  state.counters["median_per_R"] = times[times.size() / 2] / r;
  state.counters["median_per_R_beside"] = times[times.size() / 2] / rBeside;
  state.counters["strip_copy_per_R_beside"] = frame_copy_reference::median(copyTimes) / rBeside;
  state.counters["target_per_R"] = 2.0;
  clearFolder();
}
BENCHMARK(BM_TakeCaptureInTheTick)->UseManualTime()->Iterations(40)->Unit(benchmark::kMicrosecond);

}  // namespace
