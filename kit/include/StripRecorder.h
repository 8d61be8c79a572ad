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

// Records strip lines without end: the caller hands over each line, a row of a row strip
// or a column of a column strip (a copy into a block); a worker appends the blocks to a
// hidden line file in the snapshot folder and writes it to disk at least once a second; on
// stop the RecordingFinisher makes the file's pictures in the background. Memory stays flat
// however long the recording. Lines past linesPerFile go on in a new file. A row strip's
// file becomes one PNG, strip_<ms>_long.png, encoded row by row. A column strip's columns,
// time running left to right, become pictures of at most columnsPerPicture columns
// (strip_<ms>_long.png, then strip_<ms>_long-2.png, -3, ...).
class StripRecorder {
public:
  // The lines of one file: PNG readers refuse pictures taller than a million rows by default.
  static const long long kLinesPerFile = 1000000;
  // Many viewers and libraries refuse wider pictures.
  static constexpr int kColumnsPerPicture = 32768;

  explicit StripRecorder(long long linesPerFile = kLinesPerFile,
                         int columnsPerPicture = kColumnsPerPicture);
  // Stops a recording still running and hands its lines to be finished.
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
  // Stops and has the lines finished into their pictures in the background.
  void stop();
  // Stops and leaves the lines on disk until RecordingFinisher::finishKept() (a disk with no
  // room for the pictures).
  void stopAndKeep();
  // True between start() and stop(), even after a failure.
  bool isRecording() const { return recording; }
  // The lines could not be written: the recording needs stopping. Its result says why.
  bool hasFailed() const { return failed.load(); }
  // The lines (rows, or columns) handed over since start().
  long long lines() const { return linesTaken; }
  // "Recording m:ss, N rows" ("N columns" for a column strip).
  std::string progressText() const;
  // The name of the picture the lines now taken go to ("strip_<ms>_long.png"); empty
  // before the first start.
  const std::string& pictureName() const { return picture; }

private:
  struct Block {
    std::unique_ptr<unsigned char[]> data;
    size_t lines = 0;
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

  const long long linesPerFile;
  const int columnsPerPicture;
  std::string folder;
  // Bytes of one line: a row, or a column of a column strip.
  size_t lineBytes = 0;
  bool columns = false;
  bool recording = false;
  long long linesTaken = 0;
  long long linesInFile = 0;
  std::string picture;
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
