#pragma once
#include <cstddef>
#include <string>
#include <vector>

// A recording's rows on disk, in the snapshot folder under a hidden name
// (".recording-<ms>.rows", or ".recording-<ms>-<n>.rows" when that is taken): a 64-byte
// header (magic "MRROWS01", the width in pixels, the name of the PNG it becomes) and then
// the rows as they came, 3 bytes a pixel, top first. While a process owns the file it holds
// an exclusive flock on it, taken before the file has its name, so a file nobody holds is
// one a crashed run left behind.
class RowFile {
public:
  static const size_t kHeaderBytes = 64;

  RowFile() = default;
  // Closes the file (releasing its lock); the file itself stays.
  ~RowFile();
  RowFile(const RowFile&) = delete;
  RowFile& operator=(const RowFile&) = delete;

  // Creates and locks a new row file in folder for rows of width pixels, to be finished
  // as strip_<ms>_long.png; false with reason, leaving no file.
  bool create(const std::string& folder, unsigned int ms, int width, std::string& reason);
  // Opens the row file at path read-only and locks it. False with reason when it cannot;
  // passOver is set when there is nothing to say: a live process holds it, it went in the
  // meantime, or it is no regular file (a link, a pipe, a device).
  bool openExisting(const std::string& path, bool& passOver, std::string& reason);
  // Appends count rows; false with reason (the system's words) on a failed write.
  bool append(const unsigned char* rows, size_t count, std::string& reason);
  // Makes what was appended survive a power cut; false with reason.
  bool sync(std::string& reason);
  // Reads count rows from row first into to; false with reason.
  bool read(size_t first, size_t count, unsigned char* to, std::string& reason) const;
  // The complete rows on disk (a row cut short by a crash does not count).
  size_t rows() const;
  // Deletes the file and closes it; false with reason.
  bool remove(std::string& reason);

  int width() const { return pixelsWide; }
  size_t rowBytes() const { return static_cast<size_t>(pixelsWide) * 3; }
  const std::string& path() const { return filePath; }
  // Where the finished PNG goes (before a free number is found for a taken name).
  std::string pngPath() const;

  // The row files in folder, by path: the names this class gives, no others.
  static std::vector<std::string> inFolder(const std::string& folder);

private:
  bool writeHeader();
  bool nameLocked(const std::string& folder, unsigned int ms, const std::string& temporary);
  bool readHeader(std::string& reason);

  int fd = -1;
  int pixelsWide = 0;
  std::string filePath;
  std::string pngName;
};
