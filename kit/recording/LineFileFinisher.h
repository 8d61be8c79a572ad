#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "RecordingResult.h"
#include "base/WorkerQueue.h"
#include "recording/LineFile.h"

// The one thread of the process that turns line files into PNGs (streamed, written whole or
// not at all, never over an existing file) and the results waiting to be collected. It
// lives for the whole process: the exit handler, which runs after static objects are
// gone, still finishes through it.
class LineFileFinisher {
public:
  // The tallest picture made: PNG readers refuse taller ones by default (libpng's
  // PNG_USER_HEIGHT_MAX). A line file with more rows becomes several pictures.
  static constexpr size_t kMaxRows = 1000000;

  static LineFileFinisher& instance();

  // Queues the line file to become its PNG (or PNGs); the line file goes once they are in place.
  // recovered: a line file an ended run left behind.
  void finish(std::unique_ptr<LineFile> file, bool recovered);
  // Keeps the line file (and its lock) until retryKept().
  void keep(std::unique_ptr<LineFile> file);
  // Queues every kept line file again.
  void retryKept();
  bool hasKept();
  // Gives up the line files of ended runs, queued, kept or being finished (its partial PNG
  // removed): each stays on disk as it was, for the next start. Those handed over later
  // are finished as usual.
  void dropRecovered();
  // Adds a result that did not come from finishing (a failed write).
  void report(RecordingResult result);
  std::vector<RecordingResult> takeFinished();
  // Blocks until the queue is empty and nothing is being finished.
  void waitUntilIdle();

  // How finishing a line file ended.
  enum class Outcome { Done, Failed, Stopped };
  // Makes the pictures of file, one for every kMaxRows rows (for every columnsPerPicture()
  // columns of a column file), except those already in place
  // (a run that ended before it could remove the line file), then removes the file. results
  // gets one result per picture written and one for a failure. stop is asked between pieces
  // of work; true gives up. Failed or Stopped leaves the line file as it was.
  static Outcome finishFile(LineFile& file, const std::function<bool()>& stop,
                            std::vector<RecordingResult>& results);

private:
  struct Job {
    std::unique_ptr<LineFile> file;
    bool recovered = false;
    // The dropRecovered() round a recovered job belongs to.
    unsigned round = 0;
    Outcome outcome = Outcome::Done;
  };
  LineFileFinisher();
  void work(Job& job, std::vector<RecordingResult>& results);
  bool dropped(const Job& job) const { return job.recovered && job.round != round.load(); }

  std::atomic<unsigned> round{0};
  // Line files to try again; guarded by the queue's lock.
  std::vector<Job> kept;
  WorkerQueue<Job, RecordingResult> jobs;
};
