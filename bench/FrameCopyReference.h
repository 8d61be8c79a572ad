#pragma once
// R, the reference every per-frame figure is divided by: one 640 x 480 RGB frame copied
// with memcpy. A new camera frame was written by another thread into memory this core has
// not touched, so R copies a frame that is in no cache (a ring of frames larger than any
// cache); the warm figure, the same frame copied again and again, is printed beside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace frame_copy_reference {

const size_t kFrameBytes = 640 * 480 * 3;

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

template <typename Work>
double medianSeconds(int runs, Work work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work(i);
    times.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(times);
}

// A frame no cache holds: each copy takes the next frame of a ring of at least 59 MB (64
// frames of 640 x 480); frameBytes gives the reference of another frame size.
inline double coldSeconds(size_t frameBytes = kFrameBytes) {
  const size_t ringBytes = kFrameBytes * 64;
  const int ring = static_cast<int>(std::max<size_t>(8, (ringBytes + frameBytes - 1) / frameBytes));
  std::vector<unsigned char> from(frameBytes * ring, 1), to(frameBytes * ring, 2);
  return medianSeconds(3 * ring, [&](int i) {
    const size_t at = static_cast<size_t>(i % ring) * frameBytes;
    std::memcpy(to.data() + at, from.data() + at, frameBytes);
    benchmark::ClobberMemory();
  });
}

// The same frame copied again and again, from and to the cache.
inline double warmSeconds() {
  std::vector<unsigned char> from(kFrameBytes, 1), to(kFrameBytes, 2);
  return medianSeconds(400, [&](int) {
    std::memcpy(to.data(), from.data(), kFrameBytes);
    benchmark::ClobberMemory();
  });
}

}  // namespace frame_copy_reference
