// Run statistics: the tick-interval arithmetic and the file written at exit.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunStatistics.h"

namespace {
constexpr std::int64_t kMs = 1000000;

// Feeds ticks whose intervals are the given milliseconds, starting at an arbitrary clock,
// after a first tick that draws the first frame; each tick draws, as a running view's do.
void tickWithIntervals(const std::vector<double>& intervalsMs) {
  std::int64_t now = 123456789;
  RunStatistics::tickStarted(now - 50 * kMs);
  RunStatistics::countDraw();
  RunStatistics::tickStarted(now);
  RunStatistics::countDraw();
  for (double ms : intervalsMs) {
    now += static_cast<std::int64_t>(ms * kMs);
    RunStatistics::tickStarted(now);
    RunStatistics::countDraw();
  }
}
}  // namespace

TEST(RunStatistics, IntervalMeanPercentileAndMax) {
  const struct {
    const char* name;
    std::vector<double> intervals;
    double mean, p99, max;
  } cases[] = {
      {"no interval after one tick", {}, 0, 0, 0},
      {"steady 60 Hz", std::vector<double>(1000, 16.7), 16.7, 16.7, 16.7},
      // 990 short and 10 long: the 99th percentile still lies among the short ones.
      {"one in a hundred long",
       [] {
         std::vector<double> v(990, 16.0);
         v.insert(v.end(), 10, 40.0);
         return v;
       }(),
       (990 * 16.0 + 10 * 40.0) / 1000, 16.0, 40.0},
      // 11 long of 1000: the percentile reaches into the long ones.
      {"just over one in a hundred",
       [] {
         std::vector<double> v(989, 16.0);
         v.insert(v.end(), 11, 40.0);
         return v;
       }(),
       (989 * 16.0 + 11 * 40.0) / 1000, 40.0, 40.0},
      // Beyond the binned range the exact maximum still shows.
      {"stall longer than the bins", {16.0, 16.0, 900.0}, (16.0 + 16.0 + 900.0) / 3, 900.0, 900.0},
  };
  for (const auto& c : cases) {
    RunStatistics::reset();
    tickWithIntervals(c.intervals);
    const RunStatistics::Figures f = RunStatistics::current();
    EXPECT_EQ(f.ticks, c.intervals.size() + 2) << c.name;
    EXPECT_NEAR(f.startupTickMs, 50.0, 0.01) << c.name;
    EXPECT_NEAR(f.tickMeanMs, c.mean, 0.01) << c.name;
    EXPECT_NEAR(f.tickP99Ms, c.p99, 0.15) << c.name;  // within one 0.1 ms bin
    EXPECT_NEAR(f.tickMaxMs, c.max, 0.01) << c.name;
  }
}

TEST(RunStatistics, StartUpIsReportedApartFromTheRunningFigures) {
  RunStatistics::reset();
  // Frames before the first tick cannot become rows, and the first interval, before
  // anything was drawn, is the window and the GL context being made.
  for (int i = 0; i < 4; ++i) RunStatistics::countSourceFrame();
  RunStatistics::tickStarted(0);
  RunStatistics::countSourceFrame();
  RunStatistics::tickStarted(70 * kMs);
  RunStatistics::countDraw();
  RunStatistics::tickStarted(87 * kMs);
  RunStatistics::countDraw();
  RunStatistics::tickStarted(104 * kMs);
  const RunStatistics::Figures f = RunStatistics::current();
  EXPECT_EQ(f.sourceFrames, 1u);
  EXPECT_NEAR(f.startupTickMs, 70.0, 0.01);
  EXPECT_NEAR(f.tickMaxMs, 17.0, 0.01);
  EXPECT_NEAR(f.tickMeanMs, 17.0, 0.01);
}

// A tick's own length runs from its start to its end; the ticks before the first frame was on
// screen (the window being made) are left out, as their intervals are.
TEST(RunStatistics, TheLongestTickIsFromItsStartToItsEndTheStartApart) {
  RunStatistics::reset();
  RunStatistics::tickStarted(0);
  RunStatistics::tickEnded(40 * kMs);
  RunStatistics::countDraw();
  RunStatistics::tickStarted(50 * kMs);
  RunStatistics::tickEnded(53 * kMs);
  RunStatistics::tickStarted(67 * kMs);
  RunStatistics::tickEnded(79 * kMs);
  RunStatistics::tickStarted(84 * kMs);
  RunStatistics::tickEnded(90 * kMs);
  EXPECT_NEAR(RunStatistics::current().tickWorkMaxMs, 12.0, 0.01);
  EXPECT_NE(RunStatistics::format(RunStatistics::current()).find("tick_work_max_ms=12\n"),
            std::string::npos);
}

TEST(RunStatistics, WritesCountersToTheNamedFile) {
  RunStatistics::reset();
  tickWithIntervals({500.0, 1500.0});
  for (int i = 0; i < 5; ++i) RunStatistics::countSourceFrame();
  for (int i = 0; i < 3; ++i) RunStatistics::countNewFrame();
  char path[] = "/tmp/run-statistics-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("MARBEL_ROWDRIFT_STATS", path, 1);
  RunStatistics::writeIfRequested();
  unsetenv("MARBEL_ROWDRIFT_STATS");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  unlink(path);
  const std::string s = text.str();
  for (const char* line : {"source_frames=5\n", "new_frames=3\n", "ticks=4\n", "draws=4\n",
                           "span_s=2.05\n", "tick_max_ms=1500\n", "startup_tick_ms=50\n"}) {
    EXPECT_NE(s.find(line), std::string::npos) << line << " in\n" << s;
  }
  EXPECT_NE(s.find("peak_rss_kib="), std::string::npos) << s;
  EXPECT_EQ(s.find("peak_rss_kib=0\n"), std::string::npos) << s;
}

TEST(RunStatistics, SourceFramesAreThoseThatCouldBecomeRows) {
  // Frames arriving before the first tick are mostly dropped; the few still waiting in the
  // sink become the first rows and count as source frames then, so that rows never exceed
  // the frames they came from.
  const struct {
    const char* name;
    int early, earlyRows, later, laterRows;
    std::uint64_t sourceFrames;
  } cases[] = {
      {"nothing sent", 0, 0, 0, 0, 0},
      {"one frame, before the first tick", 1, 1, 0, 0, 1},
      {"five before, the newest two kept", 5, 2, 0, 0, 2},
      {"two waiting, then a steady source", 2, 2, 10, 10, 12},
      {"a steady source that drops some", 0, 0, 10, 8, 10},
      {"early frames all dropped", 3, 0, 10, 10, 10},
  };
  for (const auto& c : cases) {
    RunStatistics::reset();
    for (int i = 0; i < c.early; ++i) RunStatistics::countSourceFrame();
    RunStatistics::tickStarted(0);
    for (int i = 0; i < c.earlyRows; ++i) RunStatistics::countNewFrame();
    for (int i = 0; i < c.later; ++i) {
      RunStatistics::countSourceFrame();
      if (i < c.laterRows) RunStatistics::countNewFrame();
    }
    const RunStatistics::Figures f = RunStatistics::current();
    EXPECT_EQ(f.sourceFrames, c.sourceFrames) << c.name;
    EXPECT_EQ(f.newFrames, static_cast<std::uint64_t>(c.earlyRows + c.laterRows)) << c.name;
    EXPECT_LE(f.newFrames, f.sourceFrames) << c.name;
  }
}

namespace {
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}
}  // namespace

TEST(RunStatistics, PeakMemoryIsTheHighestResidentSizeSeenNotTheCurrentOne) {
  // 64 MiB resident across a tick and given back before the figures are read. The kernel's
  // own high-water mark can miss the exact peak by a few hundred KiB.
  RunStatistics::reset();
  const size_t size = 64u << 20;
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(block, MAP_FAILED);
  std::memset(block, 1, size);
  const long held = residentKiB();
  RunStatistics::tickStarted(0);
  munmap(block, size);
  ASSERT_GT(held, 64 * 1024);
  EXPECT_LT(residentKiB(), held - 32 * 1024) << "the block was not given back";
  EXPECT_GE(RunStatistics::current().peakResidentKiB, held);
}
