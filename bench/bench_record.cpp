// What recording the long strip adds to the engine's tick for a new camera frame, against
// R, a memcpy of one 640 x 480 RGB frame measured in the same run (FrameCopyReference.h).
// The figures to watch: recording_extra_over_R (the tick recording minus the tick not
// recording, over R; limit 0.05) and add_row_over_R (the hand-over alone); the same for a
// column slit's recording (BM_UpdateRecordingColumnsOffOn, BM_AddColumn).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EngineTick.h"
#include "FrameCopyReference.h"
#include "RecordingFinisher.h"
#include "StripRecorder.h"

namespace {

using namespace engine_tick;

double reference() {
  static const double r = frame_copy_reference::coldSeconds();
  return r;
}

// The median new-frame tick with recording off and on, in alternating rounds so that a
// busy machine weighs on both alike.
struct Ticks {
  std::vector<double> plain, recording;
};

void runEngine(benchmark::State& state, SlitDirection direction) {
  Engine engine;
  if (!engine.opened()) {
    state.SkipWithError("the test source did not open");
    return;
  }
  testApp& app = engine.app;
  app.setSlit(direction, 1);
  for (int i = 0; i < 5; ++i) timedNewFrameTick(app);
  Ticks ticks;
  bool on = false;
  int inRound = 0;
  for (auto _ : state) {
    if (inRound++ == 50) {
      on = !on;
      app.toggleRecording(on ? 1 : 0);
      inRound = 0;
      timedNewFrameTick(app);  // the switch's own tick is not the steady cost
    }
    const double took = timedNewFrameTick(app);
    (on ? ticks.recording : ticks.plain).push_back(took);
    state.SetIterationTime(took);
  }
  app.toggleRecording(0);
  RecordingFinisher::waitUntilIdle();
  RecordingFinisher::takeFinished();
  const double plain = frame_copy_reference::median(ticks.plain);
  const double recording = frame_copy_reference::median(ticks.recording);
  const double r = reference();
  state.counters["R_us"] = r * 1e6;
  state.counters["update_us"] = plain * 1e6;
  state.counters["update_recording_us"] = recording * 1e6;
  state.counters["update_over_R"] = plain / r;
  state.counters["update_recording_over_R"] = recording / r;
  state.counters["recording_extra_over_R"] = (recording - plain) / r;
  state.counters["limit"] = 0.05;
}

// The tick's whole share of recording: one row handed over (a block handed to the worker
// every 64 rows included), while the worker writes.
void BM_AddRow(benchmark::State& state) {
  StripRecorder recorder;
  std::string reason;
  if (!recorder.start("data", 640, reason)) {
    state.SkipWithError(reason.c_str());
    return;
  }
  std::vector<unsigned char> row(640 * 3, 90);
  std::vector<double> times;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    recorder.addRow(row.data());
    const double took = secondsSince(start);
    times.push_back(took);
    state.SetIterationTime(took);
    // Rows come at camera pace, not in a burst the disk must keep up with.
    std::this_thread::sleep_for(kPollPause);
  }
  recorder.stop();
  RecordingFinisher::waitUntilIdle();
  RecordingFinisher::takeFinished();
  std::sort(times.begin(), times.end());
  state.counters["add_row_us"] = frame_copy_reference::median(times) * 1e6;
  state.counters["add_row_p99_us"] = times[times.size() * 99 / 100] * 1e6;
  state.counters["add_row_over_R"] = frame_copy_reference::median(times) / reference();
}

// One column of a 700 x 480 column strip handed over, gathered from the strip's rows.
void BM_AddColumn(benchmark::State& state) {
  const int width = 700, height = 480;
  StripRecorder recorder;
  std::string reason;
  if (!recorder.startColumns("data", height, reason)) {
    state.SkipWithError(reason.c_str());
    return;
  }
  std::vector<unsigned char> strip(static_cast<size_t>(width) * height * 3, 90);
  std::vector<double> times;
  int column = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    recorder.addColumn(strip.data() + static_cast<size_t>(column) * 3,
                       static_cast<size_t>(width) * 3);
    const double took = secondsSince(start);
    times.push_back(took);
    state.SetIterationTime(took);
    column = (column + 1) % width;
    std::this_thread::sleep_for(kPollPause);
  }
  recorder.stop();
  RecordingFinisher::waitUntilIdle();
  RecordingFinisher::takeFinished();
  std::sort(times.begin(), times.end());
  state.counters["add_column_us"] = frame_copy_reference::median(times) * 1e6;
  state.counters["add_column_p99_us"] = times[times.size() * 99 / 100] * 1e6;
  state.counters["add_column_over_R"] = frame_copy_reference::median(times) / reference();
}

BENCHMARK(BM_AddRow)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddColumn)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(runEngine, rows, SlitDirection::Row)
    ->Name("BM_UpdateRecordingOffOn")
    ->UseManualTime()
    ->Iterations(1200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(runEngine, columns, SlitDirection::Column)
    ->Name("BM_UpdateRecordingColumnsOffOn")
    ->UseManualTime()
    ->Iterations(1200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  // Recordings go to data/ under a folder of their own, removed afterwards.
  char folder[] = "/tmp/bench-record-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0 || mkdir("data", 0777) != 0) {
    std::fprintf(stderr, "bench_record: no temporary folder\n");
    return 1;
  }
  reference();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return 0;
}
