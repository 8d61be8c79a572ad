#pragma once
#include <cstdint>
#include <string>

// Counters for measuring a whole run: what the source delivered, what became strip lines,
// how often the view ticked and drew. Cheap enough to stay on; written out at exit only
// when MARBEL_ROWDRIFT_STATS names a file.
namespace RunStatistics {

// A frame arrived from the source (any thread; frames dropped later count too, those that
// arrive before the first tick only once they are taken).
void countSourceFrame();
// A new frame was taken by the grabber and so goes into the strip (main thread).
void countNewFrame();
// A frame tick began at steadyNanoseconds (main thread).
void tickStarted(std::int64_t steadyNanoseconds);
// The frame tick begun last ended at steadyNanoseconds (main thread).
void tickEnded(std::int64_t steadyNanoseconds);
// The view finished drawing one frame (main thread).
void countDraw();
// Writes the counters, and the status text last set, to the file that MARBEL_ROWDRIFT_STATS
// names, if any.
void writeIfRequested();

// The counters as written out, for a caller that reads them itself.
struct Figures {
  std::uint64_t sourceFrames = 0;
  std::uint64_t newFrames = 0;
  std::uint64_t ticks = 0;
  std::uint64_t draws = 0;
  double spanSeconds = 0;
  double tickMeanMs = 0;
  double tickP99Ms = 0;
  double tickMaxMs = 0;
  double startupTickMs = 0;  // longest interval before the first frame was drawn
  double tickWorkMaxMs = 0;  // longest a tick took from its start to its end, after the start
  long peakResidentKiB = 0;
};
// The figures so far (main thread).
Figures current();
// The figures as key=value lines, one per figure.
std::string format(const Figures& figures);
// Starts all counters from zero (main thread; for measuring one stretch of a run).
void reset();

}  // namespace RunStatistics
