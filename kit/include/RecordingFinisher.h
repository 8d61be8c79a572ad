#pragma once
#include <string>
#include <vector>

#include "RecordingResult.h"

// The process's finisher of long strip recordings: every StripRecorder hands it its line
// files, one thread of its own turns them into PNGs in the background (a file kept for want
// of room waits until asked again), and the results wait here until collected. It serves
// the whole process and has no objects; the exit handler, which runs after static objects
// are gone, still finishes through it.
class RecordingFinisher {
public:
  RecordingFinisher() = delete;

  // The recordings finished since the last call, oldest first (any recorder's, and recovered ones).
  static std::vector<RecordingResult> takeFinished();
  // Blocks until every recording handed over is finished.
  static void waitUntilIdle();
  // Line files kept by StripRecorder::stopAndKeep() or a failure are waiting for room.
  static bool hasKept();
  // Tries again to finish the kept line files.
  static void finishKept();
  // Hands the line files that ended processes left in folder to be finished in the
  // background (pictures already in place are not written again); returns how many.
  static int recoverOrphans(const std::string& folder);
  // "Saved <name> (N rows)" or "Recovered <name> (N rows)"; "columns" for a column strip.
  static std::string describe(const RecordingResult& result);
  // Stops every live recorder, finishes their recordings (kept files too) and prints the
  // results nobody collected; the line files of ended runs not finished yet are left as they
  // are, for the next start. The exit handler calls it.
  static void finishAll();
};
