/*
 * Keeps a recording's raw rows on disk behind a fixed header, under an exclusive flock that lasts
 * as long as the descriptor. create() starts a file and append() continues after its header;
 * openExisting() takes over a file for reading and leaves the position at the start. rows() and
 * read() work from the file's size and absolute offsets, so they don't disturb appending.
 */
#include "RowFile.h"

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
const char kPrefix[] = ".recording-";
const char kSuffix[] = ".rows";
// The header: magic, width (4 bytes, little end first), PNG name (zero padded).
const size_t kWidthAt = 8;
const size_t kNameAt = 16;
const size_t kNameBytes = RowFile::kHeaderBytes - kNameAt;
// How many names are tried when a row file of the same millisecond exists.
const int kMaxNames = 100;

// The size check comes first because the subtraction would wrap for a shorter text.
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string systemReason() { return std::strerror(errno); }

}  // namespace

RowFile::~RowFile() {
  if (fd >= 0) ::close(fd);
}

// For ms 5 the names tried are ".recording-5.rows", then ".recording-5-1.rows" up to "-99". The
// PNG name in the header is the same for each of them.
bool RowFile::create(const std::string& folder, unsigned int ms, int width, std::string& reason) {
  pixelsWide = width;
  pngName = "strip_" + std::to_string(ms) + "_long.png";
  const std::string stem = folder + "/" + kPrefix + std::to_string(ms);
  for (int n = 0; n < kMaxNames && fd < 0; ++n) {
    filePath = stem + (n == 0 ? "" : "-" + std::to_string(n)) + kSuffix;
    // O_EXCL makes checking and creating one step, so two recorders can't get the same name.
    fd = ::open(filePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a taken name is worth another try. If all are taken, errno is still EEXIST and becomes
    // the reason.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    reason = systemReason();
    return false;
  }
  // Nobody else can have it yet: the name is new.
  ::flock(fd, LOCK_EX | LOCK_NB);
  unsigned char header[kHeaderBytes] = {};
  std::memcpy(header, kMagic, sizeof(kMagic));
  const uint32_t w = static_cast<uint32_t>(width);
  for (int i = 0; i < 4; ++i) header[kWidthAt + i] = static_cast<unsigned char>(w >> (8 * i));
  // One byte short of the field, so a zero always ends the name.
  std::memcpy(header + kNameAt, pngName.data(), std::min(pngName.size(), kNameBytes - 1));
  if (!AtomicFileWriter::writeAll(fd, header, sizeof(header))) {
    reason = systemReason();
    // Keeps the reason of the failed write from being replaced by one from remove().
    std::string ignored;
    remove(ignored);
    return false;
  }
  return true;
}

// busy is set only when the lock is held elsewhere. On failures after the open, fd stays set and
// the destructor closes it.
bool RowFile::openExisting(const std::string& path, bool& busy, std::string& reason) {
  busy = false;
  filePath = path;
  fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    reason = systemReason();
    return false;
  }
  // The system drops a flock when its last descriptor closes, also when a process dies, so a file
  // left by an ended run can be locked here.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    busy = errno == EWOULDBLOCK;
    reason = busy ? "recorded by a running process" : systemReason();
    return false;
  }
  unsigned char header[kHeaderBytes] = {};
  const ssize_t got = ::pread(fd, header, sizeof(header), 0);
  if (got != static_cast<ssize_t>(sizeof(header)) || std::memcmp(header, kMagic, sizeof(kMagic)) != 0) {
    reason = "not a recording (no header)";
    return false;
  }
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w |= static_cast<uint32_t>(header[kWidthAt + i]) << (8 * i);
  const char* name = reinterpret_cast<const char*>(header + kNameAt);
  // Bounded, since a damaged header may have no zero in the field.
  pngName.assign(name, strnlen(name, kNameBytes));
  // A slash would let the header lead the PNG out of the row file's folder.
  if (w == 0 || w > 65535 || pngName.empty() || pngName.find('/') != std::string::npos) {
    reason = "not a recording (bad header)";
    return false;
  }
  pixelsWide = static_cast<int>(w);
  return true;
}

bool RowFile::append(const unsigned char* rows, size_t count, std::string& reason) {
  if (AtomicFileWriter::writeAll(fd, rows, count * rowBytes())) return true;
  reason = systemReason();
  return false;
}

bool RowFile::sync(std::string& reason) {
  if (::fdatasync(fd) == 0) return true;
  reason = systemReason();
  return false;
}

// Repeats until all bytes are in, since pread may return fewer. On failure, to may be partly
// filled.
bool RowFile::read(size_t first, size_t count, unsigned char* to, std::string& reason) const {
  size_t done = 0;
  const size_t bytes = count * rowBytes();
  const off_t at = static_cast<off_t>(kHeaderBytes + first * rowBytes());
  while (done < bytes) {
    const ssize_t n = ::pread(fd, to + done, bytes - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero means end of file, for which errno says nothing.
      reason = n == 0 ? "the row file is shorter than its rows" : systemReason();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The division drops a last row that was only partly written.
size_t RowFile::rows() const {
  struct stat info;
  if (fd < 0 || rowBytes() == 0 || ::fstat(fd, &info) != 0) return 0;
  const size_t size = static_cast<size_t>(info.st_size);
  return size <= kHeaderBytes ? 0 : (size - kHeaderBytes) / rowBytes();
}

bool RowFile::remove(std::string& reason) {
  // Unlinked before closing, so the lock holds until the name is gone. The descriptor is closed
  // even if this fails.
  const bool removed = ::unlink(filePath.c_str()) == 0;
  if (!removed) reason = systemReason();
  if (fd >= 0) ::close(fd);
  fd = -1;
  return removed;
}

std::string RowFile::pngPath() const { return AtomicFileWriter::folderOf(filePath) + "/" + pngName; }

// A folder that can't be opened gives an empty list. The order is the directory's own, and files
// still being recorded are listed too; openExisting() reports those as busy.
std::vector<std::string> RowFile::inFolder(const std::string& folder) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(kPrefix, 0) == 0 && endsWith(name, kSuffix)) found.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  return found;
}
