#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ofImage.h"

// Encodes and writes images on one worker thread, in the order they were asked for, so
// that the frame tick only copies pixels. Results are collected by the thread that asks.
class SnapshotWriter {
public:
  // How one save ended.
  struct Result {
    std::string fileName;     // the name it was asked for
    std::string writtenPath;  // the file now in place; empty on failure
    std::string logLines;     // what the save would have printed, prefixes and line ends included
    bool ok = false;
  };

  SnapshotWriter();
  // Writes everything still queued, then stops the worker.
  ~SnapshotWriter();
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // Queues a copy of w x h pixels of the given image type, saved later under fileName
  // (the data path rule applies when it is written).
  void save(const std::string& fileName, const unsigned char* pixels, int w, int h, int imageType);
  // Queues the picture that livePixels hold now, without copying it here: the worker copies
  // it, and the caller must call keepRowBeforeChange(row) before it changes any row and
  // keepAllRowsBeforeChange() before it changes or frees the whole buffer.
  void saveKeepingRows(const std::string& fileName, const unsigned char* livePixels, int w, int h,
                       int imageType);
  // Row row of the live pixels is about to change: pending saves take its present content.
  void keepRowBeforeChange(int row);
  // The whole live buffer is about to change or go away: pending saves take all of it now.
  void keepAllRowsBeforeChange();
  // The saves finished since the last call, oldest first.
  std::vector<Result> takeFinished();
  // Blocks until every save queued so far is finished.
  void waitUntilIdle();
  // True while a save is queued or being written.
  bool busy();
  // Runs on the worker thread just before each save; for tests that need a slow write.
  void setBeforeWrite(std::function<void(const std::string& fileName)> hook);

  // Waits for every live writer to finish its queue and prints the lines of results that
  // nobody collected; the exit handler calls it before the image library closes.
  static void finishAll();

private:
  // A picture taken from live pixels row by row: by the worker, or by the caller just
  // before it changes a row. Each row is taken exactly once, under rowsMutex.
  struct LiveRows {
    std::mutex rowsMutex;
    const unsigned char* live = nullptr;
    std::vector<bool> taken;
    size_t rowBytes = 0;
    // Copies the row into copy unless it was taken already.
    void take(int row, unsigned char* copy);
  };
  struct Job {
    std::string fileName;
    ofPixels pixels;
    std::shared_ptr<LiveRows> liveRows;  // null when the pixels were copied when asked
  };
  Job makeJob(const std::string& fileName, int w, int h, int imageType);
  void enqueue(Job job);
  static void takeRemainingRows(Job& job);
  void run();
  Result write(Job& job);
  std::unique_ptr<unsigned char[]> takeBuffer(size_t bytes);
  void printUncollected();

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Job> queue;
  std::vector<Result> finished;
  // Saves that still read the live pixels; touched by the asking thread only.
  std::vector<std::pair<std::shared_ptr<LiveRows>, unsigned char*>> pendingLive;
  // Buffers of finished saves, kept so a snapshot in the tick costs a copy, not fresh pages.
  std::vector<std::unique_ptr<unsigned char[]>> spare;
  size_t spareBytes = 0;
  bool writing = false;
  bool stopping = false;
  std::function<void(const std::string&)> beforeWrite;
  std::thread worker;
};
