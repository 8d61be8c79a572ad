#pragma once
#include <cstdint>

// Counters for measuring a whole run: what the source delivered, what became strip rows,
// how often the view ticked and drew. Cheap enough to stay on; written out at exit only
// when MARBEL_ROWDRIFT_STATS names a file.
namespace RunStatistics {

// A frame arrived from the source (any thread; frames dropped later count too).
void countSourceFrame();
// A new frame was taken by the grabber and so becomes a strip row (main thread).
void countNewFrame();
// A frame tick began at steadyNanoseconds (main thread).
void tickStarted(std::int64_t steadyNanoseconds);
// The view finished drawing one frame (main thread).
void countDraw();
// Writes the counters to the file that MARBEL_ROWDRIFT_STATS names, if any.
void writeIfRequested();

}  // namespace RunStatistics
