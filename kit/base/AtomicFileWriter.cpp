#include "AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FileModes.h"
#include "ofLog.h"

namespace {

// How many "-N" names are tried before giving up on a crowded folder.
const int kMaxNumberedNames = 10000;
// How many temporary names are tried before giving up.
const int kMaxTemporaryNames = 100;

// Temporary names must differ across every writer and thread of the process.
std::atomic<unsigned> temporaryCounter{0};

const char kTemporaryPrefix[] = ".partial-";

// The writing process's id from a temporary's name ".partial-<pid>-<n>"; 0 when it is not one.
pid_t temporaryOwner(const char* name) {
  const size_t prefixLength = sizeof(kTemporaryPrefix) - 1;
  if (std::strncmp(name, kTemporaryPrefix, prefixLength) != 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(name + prefixLength, &end, 10);
  if (pid <= 0 || end == name + prefixLength || *end != '-') return 0;
  const char* counter = end + 1;
  if (*counter == '\0') return 0;
  for (const char* c = counter; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
  }
  return static_cast<pid_t>(pid);
}

// The decimal number text plus n, of any length.
std::string addToDecimal(std::string number, int n) {
  unsigned carry = static_cast<unsigned>(n);
  for (size_t i = number.size(); i-- > 0 && carry != 0;) {
    const unsigned digit = static_cast<unsigned>(number[i] - '0') + carry;
    number[i] = static_cast<char>('0' + digit % 10);
    carry = digit / 10;
  }
  return carry == 0 ? number : std::to_string(carry) + number;
}

bool processIsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A temporary file in the target folder; removed unless its content was put in place.
class TemporaryFile {
public:
  explicit TemporaryFile(const std::string& folder)
      : fd(AtomicFileWriter::createTemporary(folder, O_WRONLY, name)) {}
  ~TemporaryFile() {
    const int savedErrno = errno;
    if (fd >= 0) ::close(fd);
    if (!claimed && !name.empty()) ::unlink(name.c_str());
    errno = savedErrno;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool isOpen() const { return fd >= 0; }
  int descriptor() const { return fd; }
  const std::string& path() const { return name; }
  // Flushes to disk and closes; false with errno set.
  bool syncAndClose() {
    if (::fsync(fd) != 0) return false;
    const int closing = fd;
    fd = -1;
    // On Linux the descriptor is gone even when close is interrupted, and the data is synced.
    return ::close(closing) == 0 || errno == EINTR;
  }
  // The temporary name no longer exists (it was renamed into place).
  void markClaimed() { claimed = true; }

private:
  std::string name;
  int fd = -1;
  bool claimed = false;
};

bool isFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool makeOneFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), FileModes::folder()) == 0) {
    // The umask of the moment may be a library's, set for its own files on another thread.
    FileModes::giveFolderMode(folder);
    return true;
  }
  if (errno != EEXIST) return false;
  if (isFolder(folder)) return true;
  errno = ENOTDIR;
  return false;
}

// Gives the temporary's content the name target unless target exists (errno EEXIST).
bool claimNameFor(TemporaryFile& temporary, const std::string& target) {
  if (!AtomicFileWriter::claimName(temporary.path(), target)) return false;
  temporary.markClaimed();
  return true;
}

// Makes the new name itself survive a crash; some filesystems refuse this, and the file is whole
// anyway.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool AtomicFileWriter::writeAll(int fd, const unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFileWriter::makeFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    if (!makeOneFolder(folder.substr(0, slash))) return false;
  }
  return folder.empty() || makeOneFolder(folder);
}

int AtomicFileWriter::createTemporary(const std::string& folder, int accessMode,
                                      std::string& path) {
  int fd = -1;
  for (int i = 0; i < kMaxTemporaryNames && fd < 0; ++i) {
    path = folder + "/" + kTemporaryPrefix + std::to_string(getpid()) + "-" +
           std::to_string(temporaryCounter.fetch_add(1));
    // O_EXCL never follows a planted link.
    fd = ::open(path.c_str(), accessMode | O_CREAT | O_EXCL | O_CLOEXEC, FileModes::file());
    if (fd < 0 && errno != EEXIST) break;
  }
  // The umask of the moment may be a library's, set for its own files on another thread.
  if (fd >= 0) FileModes::giveFileMode(fd);
  // A name that was taken is somebody else's.
  if (fd < 0) path.clear();
  return fd;
}

bool AtomicFileWriter::claimName(const std::string& temporary, const std::string& target) {
  if (::link(temporary.c_str(), target.c_str()) == 0) {
    if (::unlink(temporary.c_str()) != 0) {
      ofLog(OF_LOG_WARNING, "AtomicFileWriter: could not remove %s: %s", temporary.c_str(),
            std::strerror(errno));
    }
    return true;
  }
  // Some filesystems have no hard links; an exclusive rename gives the same guarantee there.
  if (errno != EPERM && errno != EOPNOTSUPP) return false;
  return ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
}

std::string AtomicFileWriter::folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string AtomicFileWriter::numberedName(const std::string& path, int n) {
  if (n == 0) return path;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  // "snapshot_41" goes on as "snapshot_42": names that end in a number keep their form.
  size_t digits = dot;
  while (digits > nameStart && std::isdigit(static_cast<unsigned char>(path[digits - 1]))) --digits;
  if (digits < dot && digits > nameStart + 1 && path[digits - 1] == '_') {
    return path.substr(0, digits) + addToDecimal(path.substr(digits, dot - digits), n) +
           path.substr(dot);
  }
  return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

bool AtomicFileWriter::writeNewFile(const std::string& path,
                                    const std::vector<unsigned char>& bytes,
                                    std::string& writtenPath) {
  return writeNewFileWith(
      path, [&bytes](int fd) { return writeAll(fd, bytes.data(), bytes.size()); }, writtenPath);
}

bool AtomicFileWriter::writeNewFileWith(const std::string& path,
                                        const std::function<bool(int fd)>& fill,
                                        std::string& writtenPath) {
  return writeNewFileNamed([&path](int n) { return numberedName(path, n); }, fill, writtenPath);
}

bool AtomicFileWriter::writeNewFileNamed(const std::function<std::string(int n)>& nameFor,
                                         const std::function<bool(int fd)>& fill,
                                         std::string& writtenPath) {
  const std::string folder = folderOf(nameFor(0));
  TemporaryFile temporary(folder);
  if (!temporary.isOpen()) return false;
  if (!fill(temporary.descriptor())) return false;
  if (!temporary.syncAndClose()) return false;
  for (int n = 0; n < kMaxNumberedNames; ++n) {
    const std::string candidate = nameFor(n);
    if (claimNameFor(temporary, candidate)) {
      writtenPath = candidate;
      syncFolder(folder);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

bool AtomicFileWriter::writeFileAs(const std::string& path, bool replace,
                                   const std::function<bool(int fd)>& fill) {
  const std::string folder = folderOf(path);
  TemporaryFile temporary(folder);
  if (!temporary.isOpen()) return false;
  if (!fill(temporary.descriptor())) return false;
  if (!temporary.syncAndClose()) return false;
  if (replace) {
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) return false;
    temporary.markClaimed();
  } else if (!claimNameFor(temporary, path)) {
    return false;
  }
  syncFolder(folder);
  return true;
}

int AtomicFileWriter::removeStaleTemporaries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = temporaryOwner(entry->d_name);
    if (owner == 0 || owner == ::getpid() || !processIsGone(owner)) continue;
    const std::string path = folder + "/" + entry->d_name;
    if (::unlink(path.c_str()) == 0) {
      ++removed;
      ofLog(OF_LOG_NOTICE, "AtomicFileWriter: removed %s, left by an ended process", path.c_str());
    } else {
      ofLog(OF_LOG_WARNING, "AtomicFileWriter: could not remove %s: %s", path.c_str(),
            std::strerror(errno));
    }
  }
  ::closedir(dir);
  return removed;
}
