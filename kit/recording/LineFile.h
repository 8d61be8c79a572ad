#pragma once
#include <cstddef>
#include <string>
#include <vector>

// A recording's lines on disk, in the snapshot folder under a hidden name
// (".recording-<ms>.rows", or ".recording-<ms>-<n>.rows" when that is taken): a 64-byte
// header (magic "MRROWS01", the width in pixels, the name of the PNG it becomes) and then
// the rows as they came, 3 bytes a pixel, top first. A column strip's file has the magic
// "MRCOLS01", the columns' height in place of the width, the columns a picture takes in the
// four bytes after it, and then the columns as they came, each top first. While a process
// owns the file it holds an exclusive flock on it, taken before the file has its name, so a
// file nobody holds is one a crashed run left behind.
class LineFile {
public:
  static const size_t kHeaderBytes = 64;
  // The widest picture a column file may ask for.
  static constexpr int kMaxColumnsPerPicture = 32768;

  LineFile() = default;
  // Closes the file (releasing its lock); the file itself stays.
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  // Creates and locks a new line file in folder for rows of width pixels, to be finished
  // as strip_<ms>_long.png; false with reason, leaving no file.
  bool create(const std::string& folder, unsigned int ms, int width, std::string& reason);
  // As create, for columns of height pixels, to be finished into pictures of at most
  // perPicture columns (1 to kMaxColumnsPerPicture).
  bool createColumns(const std::string& folder, unsigned int ms, int height, int perPicture,
                     std::string& reason);
  // As create or createColumns (perPicture 0 for rows), for a file that has no name from the
  // start: it lives only while open, so a process killed leaves nothing of it. pngPath()
  // means nothing for it.
  bool createUnnamed(const std::string& folder, int linePixels, int perPicture,
                     std::string& reason);
  // Opens the line file at path read-only and locks it. False with reason when it cannot;
  // passOver is set when there is nothing to say: a live process holds it, it went in the
  // meantime, or it is no regular file (a link, a pipe, a device).
  bool openExisting(const std::string& path, bool& passOver, std::string& reason);
  // Appends count lines; false with reason (the system's words) on a failed write.
  bool append(const unsigned char* lines, size_t count, std::string& reason);
  // Makes what was appended survive a power cut; false with reason.
  bool sync(std::string& reason);
  // Reads count lines (rows, or columns) from line first into to; false with reason.
  bool read(size_t first, size_t count, unsigned char* to, std::string& reason) const;
  // Reads pixels pixels of line from pixel from on into to; false with reason.
  bool readPart(size_t line, size_t from, size_t pixels, unsigned char* to,
                std::string& reason) const;
  // The complete lines on disk (one cut short by a crash does not count).
  size_t lines() const;
  // Deletes the file and closes it; false with reason.
  bool remove(std::string& reason);

  // The pixels of one line: a row's width, or a column's height.
  int linePixels() const { return pixelsPerLine; }
  size_t lineBytes() const { return static_cast<size_t>(pixelsPerLine) * 3; }
  // The lines are a column strip's columns.
  bool holdsColumns() const { return columns; }
  // The columns one picture of a column file takes.
  int columnsPerPicture() const { return perPicture; }
  const std::string& path() const { return filePath; }
  // Where the finished PNG goes (before a free number is found for a taken name).
  std::string pngPath() const;

  // The line files in folder, by path: the names this class gives, no others.
  static std::vector<std::string> inFolder(const std::string& folder);

private:
  bool createFile(const std::string& folder, unsigned int ms, std::string& reason);
  bool writeHeader();
  // Says why (errno), removes the temporary and closes the file; false.
  bool giveUp(const std::string& temporary, std::string& reason);
  bool readAt(size_t at, size_t bytes, unsigned char* to, std::string& reason) const;
  bool nameLocked(const std::string& folder, unsigned int ms, const std::string& temporary);
  bool readHeader(std::string& reason);

  int fd = -1;
  int pixelsPerLine = 0;
  bool columns = false;
  int perPicture = 0;
  std::string filePath;
  std::string pngName;
};
