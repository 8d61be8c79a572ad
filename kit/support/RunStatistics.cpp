#include "RunStatistics.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "base/FileModes.h"
#include "ofLog.h"
#include "ofStatusLine.h"

namespace RunStatistics {
namespace {

// Tick intervals go into 0.1 ms bins up to 250 ms; longer ones share the last bin and
// still count exactly in the mean and the maximum. No allocation per tick.
constexpr std::int64_t kBinNanoseconds = 100000;
constexpr std::size_t kBins = 2500;
// The resident size is sampled at the first tick and then once a second of ticks.
constexpr std::int64_t kSampleNanoseconds = 1000000000;

struct Counters {
  std::atomic<std::uint64_t> sourceFrames{0};
  // Frames that arrived before the first tick; the newest of them still wait in the sink
  // then, and are taken at the first ticks.
  std::atomic<std::uint64_t> earlyFrames{0};
  // Early frames known to have been taken (main thread).
  std::uint64_t earlyTaken = 0;
  std::atomic<std::uint64_t> newFrames{0};
  std::atomic<std::uint64_t> draws{0};
  std::uint64_t ticks = 0;
  std::int64_t firstTick = 0;
  std::int64_t lastTick = 0;
  std::int64_t intervalSum = 0;
  std::int64_t intervalMax = 0;
  std::uint64_t intervals = 0;
  // Intervals that began before the first frame was on screen: window, context and shaders
  // being made. Reported apart, so that the running figures describe the running program.
  std::int64_t startupIntervalMax = 0;
  // The longest a tick of the running program took, from its start to its end.
  std::int64_t tickWorkMax = 0;
  std::uint64_t drawsAtLastTick = 0;
  std::atomic<bool> ticking{false};
  std::array<std::uint32_t, kBins + 1> bins{};
  std::int64_t lastSample = 0;
  long sampledPeakKiB = 0;
};

// The free functions above are called from the grabber and the view without an object
// to hand; one process-wide set of counters is what they count into.
Counters& counters() {
  static Counters instance;
  return instance;
}

double toMs(std::int64_t nanoseconds) { return nanoseconds / 1e6; }

// The upper edge of the bin that holds the 99th percentile interval, capped by the maximum.
std::int64_t percentile99(const Counters& c, std::uint64_t intervals) {
  if (intervals == 0) return 0;
  const std::uint64_t rank = (intervals * 99 + 99) / 100;  // ceil(0.99 n)
  std::uint64_t seen = 0;
  for (std::size_t i = 0; i <= kBins; ++i) {
    seen += c.bins[i];
    if (seen >= rank) {
      if (i == kBins) return c.intervalMax;
      const std::int64_t edge = static_cast<std::int64_t>(i + 1) * kBinNanoseconds;
      return edge < c.intervalMax ? edge : c.intervalMax;
    }
  }
  return c.intervalMax;
}

// A value that stays on its own line, so the file reads as key=value lines whatever it holds.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The resident size (VmRSS) and the kernel's high-water mark (VmHWM) from
// /proc/self/status, in KiB; 0 for one that cannot be read.
struct Resident {
  long now = 0;
  long highWater = 0;
};

Resident readResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  Resident r;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) r.now = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.rfind("VmHWM:", 0) == 0) r.highWater = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return r;
}

// The kernel takes its high-water mark from approximate counters when memory is unmapped,
// so it can lag the resident size it reports by a few hundred KiB: the peak is the largest
// of the two, read now, and of the resident sizes sampled while running.
long peakResidentKiB(long sampled) {
  const Resident r = readResident();
  return std::max({sampled, r.now, r.highWater});
}

}  // namespace

// Frames that arrive before the first tick are dropped while nothing polls for them, all
// but the few the sink keeps: those count as source frames once they are taken.
void countSourceFrame() {
  Counters& c = counters();
  if (c.ticking.load(std::memory_order_relaxed))
    c.sourceFrames.fetch_add(1, std::memory_order_relaxed);
  else
    c.earlyFrames.fetch_add(1, std::memory_order_relaxed);
}

// A frame taken beyond those counted since the first tick is one that waited
// from before it. Exact unless frames are also dropped in the first ticks; then at most
// the sink's few waiting frames go uncounted.
void countNewFrame() {
  Counters& c = counters();
  const std::uint64_t taken = c.newFrames.fetch_add(1, std::memory_order_relaxed) + 1;
  if (taken > c.sourceFrames.load(std::memory_order_relaxed) + c.earlyTaken &&
      c.earlyTaken < c.earlyFrames.load(std::memory_order_relaxed))
    ++c.earlyTaken;
}

void countDraw() { counters().draws.fetch_add(1, std::memory_order_relaxed); }

void tickStarted(std::int64_t steadyNanoseconds) {
  Counters& c = counters();
  if (c.ticks == 0) {
    c.firstTick = steadyNanoseconds;
    c.ticking.store(true, std::memory_order_relaxed);
  } else {
    std::int64_t interval = steadyNanoseconds - c.lastTick;
    if (interval < 0) interval = 0;
    if (c.drawsAtLastTick == 0) {
      if (interval > c.startupIntervalMax) c.startupIntervalMax = interval;
    } else {
      ++c.intervals;
      c.intervalSum += interval;
      if (interval > c.intervalMax) c.intervalMax = interval;
      const std::size_t bin = static_cast<std::size_t>(interval / kBinNanoseconds);
      ++c.bins[bin < kBins ? bin : kBins];
    }
  }
  if (c.ticks == 0 || steadyNanoseconds - c.lastSample >= kSampleNanoseconds) {
    c.lastSample = steadyNanoseconds;
    const long resident = readResident().now;
    if (resident > c.sampledPeakKiB) c.sampledPeakKiB = resident;
  }
  c.drawsAtLastTick = c.draws.load(std::memory_order_relaxed);
  c.lastTick = steadyNanoseconds;
  ++c.ticks;
}

void tickEnded(std::int64_t steadyNanoseconds) {
  Counters& c = counters();
  // A tick begun before the first frame was on screen belongs to the start, as its interval.
  if (c.ticks == 0 || c.drawsAtLastTick == 0) return;
  const std::int64_t took = steadyNanoseconds - c.lastTick;
  if (took > c.tickWorkMax) c.tickWorkMax = took;
}

Figures current() {
  const Counters& c = counters();
  Figures f;
  f.sourceFrames = c.sourceFrames.load(std::memory_order_relaxed) + c.earlyTaken;
  f.newFrames = c.newFrames.load(std::memory_order_relaxed);
  f.draws = c.draws.load(std::memory_order_relaxed);
  f.ticks = c.ticks;
  const std::uint64_t intervals = c.intervals;
  f.spanSeconds = (c.lastTick - c.firstTick) / 1e9;
  f.tickMeanMs = intervals > 0 ? toMs(c.intervalSum) / intervals : 0;
  f.tickP99Ms = toMs(percentile99(c, intervals));
  f.tickMaxMs = toMs(c.intervalMax);
  f.startupTickMs = toMs(c.startupIntervalMax);
  f.tickWorkMaxMs = toMs(c.tickWorkMax);
  f.peakResidentKiB = peakResidentKiB(c.sampledPeakKiB);
  return f;
}

std::string format(const Figures& f) {
  std::ostringstream out;
  out << "source_frames=" << f.sourceFrames << "\n"
      << "new_frames=" << f.newFrames << "\n"
      << "ticks=" << f.ticks << "\n"
      << "draws=" << f.draws << "\n"
      << "span_s=" << f.spanSeconds << "\n"
      << "tick_mean_ms=" << f.tickMeanMs << "\n"
      << "tick_p99_ms=" << f.tickP99Ms << "\n"
      << "tick_max_ms=" << f.tickMaxMs << "\n"
      << "startup_tick_ms=" << f.startupTickMs << "\n"
      << "tick_work_max_ms=" << f.tickWorkMaxMs << "\n"
      << "peak_rss_kib=" << f.peakResidentKiB << "\n";
  return out.str();
}

void reset() {
  Counters& c = counters();
  c.sourceFrames = 0;
  c.earlyFrames = 0;
  c.earlyTaken = 0;
  c.newFrames = 0;
  c.draws = 0;
  c.ticks = 0;
  c.firstTick = c.lastTick = c.intervalSum = c.intervalMax = c.startupIntervalMax = 0;
  c.tickWorkMax = 0;
  c.intervals = 0;
  c.drawsAtLastTick = 0;
  c.ticking = false;
  c.lastSample = 0;
  c.sampledPeakKiB = 0;
  c.bins.fill(0);
}

void writeIfRequested() {
  const char* path = std::getenv("MARBEL_ROWDRIFT_STATS");
  if (path == nullptr || *path == '\0') return;
  const std::string text = format(current()) + "status=" + oneLine(ofGetStatusText()) + "\n";
  const bool made = ::access(path, F_OK) != 0;
  std::FILE* file = std::fopen(path, "w");
  // A new file has the start's umask, not one a library set for a moment.
  if (file != nullptr && made) FileModes::giveFileMode(fileno(file));
  const bool written =
      file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int reason = errno;
  if ((file != nullptr && std::fclose(file) != 0) || !written) {
    ofLog(OF_LOG_ERROR, "RunStatistics: %s: cannot write: %s", path,
          std::strerror(errno != 0 ? errno : reason));
  }
}

}  // namespace RunStatistics
