// Run statistics: the tick-interval arithmetic and the file written at exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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
      {"stall longer than the bins", {16.0, 16.0, 900.0}, (16.0 + 16.0 + 900.0) / 3, 900.0,
       900.0},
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
