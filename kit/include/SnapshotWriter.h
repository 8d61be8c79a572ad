#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ofPixels.h"

template <typename Job, typename Result>
class WorkerQueue;

// Encodes and writes images on one worker thread, in the order they were asked for, so
// that the frame tick only copies pixels. Results are collected by the thread that asks.
class SnapshotWriter {
public:
  // How one save ended.
  struct Result {
    std::string fileName;     // the name it was asked for
    std::string writtenPath;  // the file now in place; empty on failure
    std::string reason;       // why nothing was written; empty on success
    std::string logLines;     // what the save would have printed, prefixes and line ends included
    bool ok = false;
  };
  // Puts pixels in a file for fileName: true with the path written, or false with the reason.
  using Saver = std::function<bool(const std::string& fileName, ofPixels& pixels,
                                   std::string& writtenPath, std::string& reason)>;

  // Saves with saveImageFromPixels (the data path rule, the format after the extension).
  SnapshotWriter();
  // Saves with saver instead, on the worker thread.
  explicit SnapshotWriter(Saver saver);
  // Writes everything still queued, then stops the worker.
  ~SnapshotWriter();
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // Queues a copy of w x h pixels of the given image type, saved later under fileName; a
  // PNG written by the usual saver carries pngTimes (when not empty) as its "Line times"
  // text chunk.
  void save(const std::string& fileName, const unsigned char* pixels, int w, int h, int imageType,
            const std::string& pngTimes = "");
  // The saves finished since the last call, oldest first.
  std::vector<Result> takeFinished();
  // Blocks until every save queued so far is finished.
  void waitUntilIdle();
  // True while a save is queued or being written.
  bool busy();

  // Waits for every live writer to finish its queue and prints the lines of results that
  // nobody collected; the exit handler calls it before the image library closes.
  static void finishAll();

private:
  struct Job {
    std::string fileName;
    ofPixels pixels;
    std::string pngTimes;
  };
  // A saver that is handed the job's times too.
  using TimedSaver =
      std::function<bool(const std::string& fileName, ofPixels& pixels, const std::string& pngTimes,
                         std::string& writtenPath, std::string& reason)>;
  explicit SnapshotWriter(TimedSaver saver, bool);
  Job makeJob(const std::string& fileName, int w, int h, int imageType);
  void write(Job& job, std::vector<Result>& results);
  std::unique_ptr<unsigned char[]> takeBuffer(size_t bytes);
  void printUncollected();

  TimedSaver saver;
  // Buffers of finished saves, kept so a snapshot in the tick costs a copy, not fresh pages;
  // guarded by the queue's lock.
  std::vector<std::unique_ptr<unsigned char[]>> spare;
  size_t spareBytes = 0;
  // Last: the worker ends before the buffers go.
  std::unique_ptr<WorkerQueue<Job, Result>> jobs;
};
