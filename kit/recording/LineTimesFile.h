#pragma once
#include <cstddef>
#include <string>

#include "FrameRate.h"

// The times of a recording's lines on disk, one 8-byte number a line (LineTime: wall-clock
// nanoseconds, or a render's presentation time; -1 for a line with none), beside the line
// file they belong to: ".times-<stem>.bin" for ".recording-<stem>.rows". A 32-byte header
// first: magic "MRTIME01", the frame rate's numerator and denominator, the lines a frame
// gave and the flags (bit 0: a CSV file beside each picture is wanted), four bytes each,
// little end first; the times follow in the same order. The line file's lock covers it: it
// is only opened by the process that holds the line file.
class LineTimesFile {
public:
  // What the times say beyond themselves.
  struct Basis {
    FrameRate rate;
    int linesPerFrame = 1;
    bool sidecars = false;
  };

  LineTimesFile() = default;
  ~LineTimesFile();
  LineTimesFile(const LineTimesFile&) = delete;
  LineTimesFile& operator=(const LineTimesFile&) = delete;

  // The times file that belongs to the line file at lineFilePath.
  static std::string pathFor(const std::string& lineFilePath);
  // Creates it for the line file at lineFilePath, whole header or no file; false with reason.
  bool create(const std::string& lineFilePath, const Basis& basis, std::string& reason);
  // As create, for a file with no name in folder (gone with the process).
  bool createUnnamed(const std::string& folder, const Basis& basis, std::string& reason);
  // Opens the times of the line file at lineFilePath to read; false when there are none
  // (or no header of ours).
  bool open(const std::string& lineFilePath);
  // Appends count times; false with reason.
  bool append(const long long* times, size_t count, std::string& reason);
  // Makes what was appended survive a power cut; false with reason.
  bool sync(std::string& reason);
  // Reads count times from line first on into to; false when the file holds fewer.
  bool read(size_t first, size_t count, long long* to) const;
  // The times on disk.
  size_t count() const;
  // Deletes the file and closes it.
  void remove();
  bool isOpen() const { return fd >= 0; }
  const Basis& basis() const { return held; }

private:
  bool writeHeader();

  int fd = -1;
  std::string filePath;
  Basis held;
};
