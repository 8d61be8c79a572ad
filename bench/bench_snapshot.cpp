// Snapshot cost against a plain write of the same bytes, measured in the same run:
// the ratio of the two is the figure to watch, not the absolute times.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ofImage.h"
#include "ofLog.h"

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
  for (int i = 0; i < kW * kH * 3; ++i) pix.pixels[i] = static_cast<unsigned char>((i * 7) ^ (i >> 11));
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

}  // namespace
