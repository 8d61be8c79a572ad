// A million-row recording through StripRecorder as fast as the disk takes it, then its
// PNG: prints how long the rows and the finish took and the peak resident memory (VmHWM),
// which must stay flat (under 200 MB) however many rows.
// Usage: record_million [folder] [rows]   (folder defaults to the current one)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "RecordingFinisher.h"
#include "StripRecorder.h"

namespace {

using Clock = std::chrono::steady_clock;

// A scene that moves: a gradient drifting with time, a bar sweeping across, some grain.
void fillRow(long long n, std::vector<unsigned char>& row) {
  const int width = static_cast<int>(row.size() / 3);
  unsigned seed = static_cast<unsigned>(n * 2654435761u);
  const int bar = static_cast<int>((n / 3) % width);
  for (int x = 0; x < width; ++x) {
    seed = seed * 1103515245u + 12345u;
    const int grain = static_cast<int>((seed >> 16) & 7);
    const bool inBar = x >= bar && x < bar + 40;
    row[x * 3] = static_cast<unsigned char>(inBar ? 230 : ((x + n / 50) & 0xFF) / 2 + grain);
    row[x * 3 + 1] = static_cast<unsigned char>(inBar ? 40 : 90 + grain);
    row[x * 3 + 2] = static_cast<unsigned char>(((x * 3 + n / 7) & 0x7F) + grain);
  }
}

// A line of /proc/self/status, such as "VmHWM".
std::string statusLine(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return line;
  }
  return key + ": unknown";
}

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : ".";
  const long long rows = argc > 2 ? std::atoll(argv[2]) : 1000000;
  const int width = 640;
  if (rows <= 0) {
    std::fprintf(stderr, "record_million: rows: not a positive number: %s\n", argv[2]);
    return 2;
  }
  StripRecorder recorder;
  std::string reason;
  if (!recorder.start(folder, width, reason)) {
    std::fprintf(stderr, "record_million: %s: %s\n", folder.c_str(), reason.c_str());
    return 1;
  }
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  const Clock::time_point start = Clock::now();
  for (long long n = 0; n < rows && !recorder.hasFailed(); ++n) {
    fillRow(n, row);
    recorder.addRow(row.data());
  }
  const Clock::time_point stopAt = Clock::now();
  recorder.stop();
  RecordingFinisher::waitUntilIdle();
  const Clock::time_point done = Clock::now();

  int status = 0;
  for (const RecordingResult& result : RecordingFinisher::takeFinished()) {
    if (!result.ok) {
      std::printf("failed: %s: %s\n", result.path.c_str(), result.reason.c_str());
      status = 1;
      continue;
    }
    struct stat info;
    const long long bytes = ::stat(result.path.c_str(), &info) == 0 ? info.st_size : -1;
    std::printf("%s: %lld rows, %.1f MB\n", result.path.c_str(), result.lines, bytes / 1e6);
  }
  std::printf("rows recorded: %lld (%.1f MB raw) in %.1f s\n", recorder.lines(),
              static_cast<double>(recorder.lines()) * width * 3 / 1e6, seconds(start, stopAt));
  std::printf("finish (stop to PNG in place): %.1f s\n", seconds(stopAt, done));
  std::printf("peak resident memory: %s\n", statusLine("VmHWM").c_str());
  return status;
}
