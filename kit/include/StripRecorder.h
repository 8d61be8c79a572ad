#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LineFile;

// Records strip rows without end: the caller hands over each row (a copy into a block),
// a worker appends the blocks to a hidden line file in the snapshot folder and writes it
// to disk at least once a second, and on stop the rows become one PNG,
// strip_<ms>_long.png, encoded row by row by the RecordingFinisher. Memory stays flat
// however long the recording. Rows past rowsPerFile go on in a new file. A column strip is
// recorded alike, column by column, time running left to right: on stop its columns become
// pictures of at most columnsPerPicture columns (strip_<ms>_long.png, then
// strip_<ms>_long-2.png, -3, ...).
class StripRecorder {
public:
  // PNG readers refuse pictures taller than a million rows by default.
  static const long long kRowsPerFile = 1000000;
  // Many viewers and libraries refuse wider pictures.
  static constexpr int kColumnsPerPicture = 32768;

  explicit StripRecorder(long long rowsPerFile = kRowsPerFile,
                         int columnsPerPicture = kColumnsPerPicture);
  // Stops a recording still running and hands its rows to be finished.
  ~StripRecorder();
  StripRecorder(const StripRecorder&) = delete;
  StripRecorder& operator=(const StripRecorder&) = delete;

  // Starts recording rows of width pixels into folder; false with reason (nothing started).
  bool start(const std::string& folder, int width, std::string& reason);
  // Starts recording columns of height pixels into folder; false with reason.
  bool startColumns(const std::string& folder, int height, std::string& reason);
  // Appends one row (width x 3 bytes); does nothing when not recording or after a failure.
  void addRow(const unsigned char* row);
  // Appends one column: its height pixels of 3 bytes from top on, each pixelStride bytes
  // below the one before. Does nothing when not recording or after a failure.
  void addColumn(const unsigned char* top, size_t pixelStride);
  // The recording started is one of columns.
  bool recordsColumns() const { return columns; }
  // Stops and has the rows finished into their PNG in the background.
  void stop();
  // Stops and leaves the rows on disk until RecordingFinisher::finishKept() (a disk with no
  // room for the PNG).
  void stopAndKeep();
  // True between start() and stop(), even after a failure.
  bool isRecording() const { return recording; }
  // The rows could not be written: the recording needs stopping. Its result says why.
  bool hasFailed() const { return failed.load(); }
  // The rows (or columns) handed over since start().
  long long rows() const { return rowsTaken; }
  // "Recording m:ss, N rows" ("N columns" for a column strip).
  std::string progressText() const;

private:
  struct Block {
    std::unique_ptr<unsigned char[]> data;
    size_t rows = 0;
    bool endsFile = false;
    bool startsFile = false;
    unsigned int fileMs = 0;
  };
  bool begin(const std::string& folder, int linePixels, bool columns, std::string& reason);
  bool createFile(LineFile& file, unsigned int ms, std::string& reason) const;
  // Counts the line just put in the current block; hands the block over when it or the
  // file is full.
  void lineAddedLocked(std::unique_lock<std::mutex>& lock);
  void stopWith(bool keep);
  Block freshBlock();
  void handOverLocked(std::unique_lock<std::mutex>& lock);
  void run();
  void writeBlock(Block& block);
  void closeFile(bool keep);
  void fail(const std::string& reason);

  const long long rowsPerFile;
  const int columnsPerPicture;
  std::string folder;
  // Bytes of one line: a row, or a column of a column strip.
  size_t rowBytes = 0;
  bool columns = false;
  bool recording = false;
  long long rowsTaken = 0;
  long long rowsInFile = 0;
  std::chrono::steady_clock::time_point startedAt;
  std::atomic<bool> failed{false};

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable room;
  Block current;
  std::deque<Block> queue;
  std::vector<Block> spare;
  bool stopping = false;
  bool keepOnStop = false;
  std::thread worker;

  // Worker-only.
  std::unique_ptr<LineFile> file;
  std::chrono::steady_clock::time_point lastSync;
  bool unsynced = false;
};
