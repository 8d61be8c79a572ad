/*
 * Passes calls on to the process's one LineFileFinisher, and adds the search for left-behind line
 * files, the wording of a result and the closing sequence at the program's end.
 */
#include "RecordingFinisher.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "StripRecorder.h"
#include "base/LiveSet.h"
#include "ofLog.h"
#include "recording/LineFile.h"
#include "recording/LineFileFinisher.h"

std::vector<RecordingResult> RecordingFinisher::takeFinished() {
  return LineFileFinisher::instance().takeFinished();
}

void RecordingFinisher::waitUntilIdle() { LineFileFinisher::instance().waitUntilIdle(); }

bool RecordingFinisher::hasKept() { return LineFileFinisher::instance().hasKept(); }

void RecordingFinisher::finishKept() { LineFileFinisher::instance().retryKept(); }

// Returns how many files were queued, not how many became pictures. One that can't be opened is
// skipped, and logged unless passOver is set.
int RecordingFinisher::recoverOrphans(const std::string& folder) {
  int handed = 0;
  for (const std::string& path : LineFile::inFolder(folder)) {
    auto file = std::make_unique<LineFile>();
    bool passOver = false;
    std::string reason;
    if (!file->openExisting(path, passOver, reason)) {
      if (!passOver) ofLog(OF_LOG_ERROR, "recording: %s: %s", path.c_str(), reason.c_str());
      continue;
    }
    LineFileFinisher::instance().finish(std::move(file), true);
    ++handed;
  }
  return handed;
}

// Gives, for example, "Saved strip_5_long.png (1200 rows)".
std::string RecordingFinisher::describe(const RecordingResult& result) {
  const size_t slash = result.path.rfind('/');
  const std::string name = slash == std::string::npos ? result.path : result.path.substr(slash + 1);
  return std::string(result.recovered ? "Recovered " : "Saved ") + name + " (" +
         std::to_string(result.lines) + (result.columns ? " columns)" : " rows)");
}

// The order matters: recorders stop before the wait, so that line files they hand over by then are
// covered by it, and results are taken only after it.
void RecordingFinisher::finishAll() {
  LiveSet<StripRecorder>::forEach([](StripRecorder& recorder) { recorder.stop(); });
  LineFileFinisher& finisher = LineFileFinisher::instance();
  // What earlier runs left waits for the next start: ending the program stays quick however
  // long those recordings are.
  finisher.dropRecovered();
  // After dropRecovered(), so kept files of ended runs are already given up.
  finisher.retryKept();
  finisher.waitUntilIdle();
  for (const RecordingResult& result : finisher.takeFinished()) {
    if (!result.ok) {
      ofLog(OF_LOG_ERROR, "recording: %s: %s", result.path.c_str(), result.reason.c_str());
      continue;
    }
    if (result.recovered) std::printf("%s\n", describe(result).c_str());
    // A result that is ok can still carry a reason; it is logged against the line file, not the
    // picture.
    if (!result.reason.empty()) {
      ofLog(OF_LOG_ERROR, "recording: %s: %s", result.lineFile.c_str(), result.reason.c_str());
    }
    if (!result.timesFailure.empty())
      ofLog(OF_LOG_ERROR, "recording: %s", result.timesFailure.c_str());
  }
  std::fflush(stdout);
}
