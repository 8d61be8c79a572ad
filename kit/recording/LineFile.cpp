#include "LineFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "AtomicFileWriter.h"

namespace {

const char kMagic[8] = {'M', 'R', 'R', 'O', 'W', 'S', '0', '1'};
const char kColumnsMagic[8] = {'M', 'R', 'C', 'O', 'L', 'S', '0', '1'};
const char kPrefix[] = ".recording-";
const char kSuffix[] = ".rows";
const char kPicturePrefix[] = "strip_";
const char kPictureSuffix[] = "_long.png";
// The header: magic, width (4 bytes, little end first), for a column file the columns a
// picture takes (likewise; zero in a row strip's file), PNG name (zero padded).
const size_t kWidthAt = 8;
const size_t kPerPictureAt = 12;
const size_t kNameAt = 16;
const size_t kNameBytes = LineFile::kHeaderBytes - kNameAt;
// How many names are tried when a line file of the same millisecond exists.
const int kMaxNames = 100;

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string systemReason() { return std::strerror(errno); }

std::string pictureName(const std::string& ms) { return kPicturePrefix + ms + kPictureSuffix; }

// "strip_<digits>_long.png", the only PNG name a header may give.
bool isPictureName(const std::string& name) {
  const size_t prefix = sizeof(kPicturePrefix) - 1;
  const size_t suffix = sizeof(kPictureSuffix) - 1;
  return name.size() > prefix + suffix && name.rfind(kPicturePrefix, 0) == 0 &&
         endsWith(name, kPictureSuffix) &&
         allDigits(name.substr(prefix, name.size() - prefix - suffix));
}

// The <ms> of a line file's name ".recording-<ms>.rows" or ".recording-<ms>-<n>.rows";
// empty when the name is not one a line file is given.
std::string millisecondsOf(const std::string& name) {
  const size_t prefix = sizeof(kPrefix) - 1;
  const size_t suffix = sizeof(kSuffix) - 1;
  if (name.size() <= prefix + suffix || name.rfind(kPrefix, 0) != 0 || !endsWith(name, kSuffix)) {
    return "";
  }
  const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
  const size_t dash = middle.find('-');
  const std::string ms = middle.substr(0, dash);
  if (!allDigits(ms)) return "";
  if (dash != std::string::npos && !allDigits(middle.substr(dash + 1))) return "";
  return ms;
}

void putNumber(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t numberAt(const unsigned char* at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(at[i]) << (8 * i);
  return value;
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

LineFile::~LineFile() {
  if (fd >= 0) ::close(fd);
}

bool LineFile::create(const std::string& folder, unsigned int ms, int width, std::string& reason) {
  pixelsPerLine = width;
  columns = false;
  perPicture = 0;
  return createFile(folder, ms, reason);
}

bool LineFile::createColumns(const std::string& folder, unsigned int ms, int height,
                             int columnsPerPicture, std::string& reason) {
  pixelsPerLine = height;
  columns = true;
  perPicture = std::clamp(columnsPerPicture, 1, kMaxColumnsPerPicture);
  return createFile(folder, ms, reason);
}

bool LineFile::createUnnamed(const std::string& folder, int linePixels, int columnsPerPicture,
                             std::string& reason) {
  pixelsPerLine = linePixels;
  columns = columnsPerPicture > 0;
  perPicture = columns ? std::min(columnsPerPicture, kMaxColumnsPerPicture) : 0;
  std::string temporary;
  fd = AtomicFileWriter::createTemporary(folder, O_RDWR, temporary);
  if (fd < 0) {
    reason = systemReason();
    return false;
  }
  // Named only for the moment between open and unlink; a kill then leaves a temporary that
  // the next start clears.
  if (!writeHeader() || ::unlink(temporary.c_str()) != 0) return giveUp(temporary, reason);
  return true;
}

bool LineFile::createFile(const std::string& folder, unsigned int ms, std::string& reason) {
  pngName = pictureName(std::to_string(ms));
  // Locked and headed under a temporary name first: a process looking for the line files of
  // ended runs must never find this one unlocked.
  std::string temporary;
  fd = AtomicFileWriter::createTemporary(folder, O_RDWR, temporary);
  if (fd < 0) {
    reason = systemReason();
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeHeader() || !nameLocked(folder, ms, temporary))
    return giveUp(temporary, reason);
  return true;
}

// A file being made that failed: the reason, then nothing left of it.
bool LineFile::giveUp(const std::string& temporary, std::string& reason) {
  reason = systemReason();
  ::unlink(temporary.c_str());
  ::close(fd);
  fd = -1;
  return false;
}

bool LineFile::writeHeader() {
  unsigned char header[kHeaderBytes] = {};
  std::memcpy(header, columns ? kColumnsMagic : kMagic, sizeof(kMagic));
  putNumber(header + kWidthAt, static_cast<uint32_t>(pixelsPerLine));
  putNumber(header + kPerPictureAt, static_cast<uint32_t>(perPicture));
  std::memcpy(header + kNameAt, pngName.data(), std::min(pngName.size(), kNameBytes - 1));
  return AtomicFileWriter::writeAll(fd, header, sizeof(header));
}

// Gives the locked temporary the first free line file name of the millisecond; false with errno.
bool LineFile::nameLocked(const std::string& folder, unsigned int ms,
                          const std::string& temporary) {
  const std::string stem = folder + "/" + kPrefix + std::to_string(ms);
  for (int n = 0; n < kMaxNames; ++n) {
    filePath = stem + (n == 0 ? "" : "-" + std::to_string(n)) + kSuffix;
    if (AtomicFileWriter::claimName(temporary, filePath)) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool LineFile::openExisting(const std::string& path, bool& passOver, std::string& reason) {
  passOver = false;
  filePath = path;
  // Read-only: finishing only reads the lines, and the user's own read-only file is still
  // theirs to have finished. A link is not followed; a pipe or device neither blocks nor counts.
  fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    passOver = errno == ELOOP || errno == ENXIO || errno == ENOENT;
    reason = systemReason();
    return false;
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0) {
    reason = systemReason();
    return false;
  }
  if (!S_ISREG(opened.st_mode)) {
    passOver = true;
    reason = "not a regular file";
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    passOver = errno == EWOULDBLOCK;
    reason = passOver ? "recorded by a running process" : systemReason();
    return false;
  }
  // Another process may have finished and removed it between the open and the lock.
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    passOver = true;
    reason = "finished by another process";
    return false;
  }
  return readHeader(reason);
}

bool LineFile::readHeader(std::string& reason) {
  unsigned char header[kHeaderBytes] = {};
  const ssize_t got = ::pread(fd, header, sizeof(header), 0);
  columns = got == static_cast<ssize_t>(sizeof(header)) &&
            std::memcmp(header, kColumnsMagic, sizeof(kColumnsMagic)) == 0;
  if (got != static_cast<ssize_t>(sizeof(header)) ||
      (!columns && std::memcmp(header, kMagic, sizeof(kMagic)) != 0)) {
    reason = "not a recording (no header)";
    return false;
  }
  const uint32_t w = numberAt(header + kWidthAt);
  const uint32_t pictureColumns = numberAt(header + kPerPictureAt);
  const bool picturesFit =
      pictureColumns > 0 && pictureColumns <= static_cast<uint32_t>(kMaxColumnsPerPicture);
  if (w == 0 || w > 65535 || (columns && !picturesFit)) {
    reason = "not a recording (bad header)";
    return false;
  }
  pixelsPerLine = static_cast<int>(w);
  perPicture = columns ? static_cast<int>(pictureColumns) : 0;
  const char* name = reinterpret_cast<const char*>(header + kNameAt);
  pngName.assign(name, strnlen(name, kNameBytes));
  // Only a name of the program's own form is taken from the file; any other (a hidden
  // name, a path, a line break) gives way to the one the line file's own name says.
  if (isPictureName(pngName)) return true;
  const std::string ms = millisecondsOf(nameOf(filePath));
  if (ms.empty()) {
    reason = "not a recording (bad name)";
    return false;
  }
  pngName = pictureName(ms);
  return true;
}

bool LineFile::append(const unsigned char* lines, size_t count, std::string& reason) {
  if (AtomicFileWriter::writeAll(fd, lines, count * lineBytes())) return true;
  reason = systemReason();
  return false;
}

bool LineFile::sync(std::string& reason) {
  if (::fdatasync(fd) == 0) return true;
  reason = systemReason();
  return false;
}

bool LineFile::read(size_t first, size_t count, unsigned char* to, std::string& reason) const {
  return readAt(first * lineBytes(), count * lineBytes(), to, reason);
}

bool LineFile::readPart(size_t line, size_t from, size_t pixels, unsigned char* to,
                        std::string& reason) const {
  return readAt(line * lineBytes() + from * 3, pixels * 3, to, reason);
}

// bytes from byte offset of the lines (past the header) into to.
bool LineFile::readAt(size_t offset, size_t bytes, unsigned char* to, std::string& reason) const {
  size_t done = 0;
  const off_t at = static_cast<off_t>(kHeaderBytes + offset);
  while (done < bytes) {
    const ssize_t n = ::pread(fd, to + done, bytes - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = n == 0 ? "the row file is shorter than its rows" : systemReason();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

size_t LineFile::lines() const {
  struct stat info;
  if (fd < 0 || lineBytes() == 0 || ::fstat(fd, &info) != 0) return 0;
  const size_t size = static_cast<size_t>(info.st_size);
  return size <= kHeaderBytes ? 0 : (size - kHeaderBytes) / lineBytes();
}

bool LineFile::remove(std::string& reason) {
  const bool removed = ::unlink(filePath.c_str()) == 0;
  if (!removed) reason = systemReason();
  if (fd >= 0) ::close(fd);
  fd = -1;
  return removed;
}

std::string LineFile::pngPath() const {
  return AtomicFileWriter::folderOf(filePath) + "/" + pngName;
}

std::vector<std::string> LineFile::inFolder(const std::string& folder) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!millisecondsOf(name).empty()) found.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  return found;
}
