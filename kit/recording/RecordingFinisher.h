#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "RecordingResult.h"
#include "recording/RowFile.h"

// The one thread of the process that turns row files into PNGs (streamed, written whole or
// not at all, never over an existing file) and the results waiting to be collected. It
// lives for the whole process: the exit handler, which runs after static objects are
// gone, still finishes through it.
class RecordingFinisher {
public:
  static RecordingFinisher& instance();

  // Queues the row file to become its PNG; the row file goes once the PNG is in place.
  void finish(std::unique_ptr<RowFile> file, bool recovered);
  // Keeps the row file (and its lock) until retryKept().
  void keep(std::unique_ptr<RowFile> file);
  // Queues every kept row file again.
  void retryKept();
  bool hasKept();
  // Adds a result that did not come from finishing (a failed write).
  void report(RecordingResult result);
  std::vector<RecordingResult> takeFinished();
  // Blocks until the queue is empty and nothing is being finished.
  void waitUntilIdle();

  // Encodes file into its PNG and removes it; the result says how it went. A failure
  // leaves the row file as it was.
  static RecordingResult encode(RowFile& file);

private:
  struct Job {
    std::unique_ptr<RowFile> file;
    bool recovered = false;
  };
  RecordingFinisher() = default;
  void run();

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Job> queue;
  std::vector<Job> kept;
  std::vector<RecordingResult> finished;
  bool working = false;
  bool started = false;
};
