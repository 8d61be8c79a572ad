#include "LibcameraLogRouter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "ofLog.h"
#include "base/EchoedText.h"
#include "base/LogRepeatFolder.h"

namespace {

// Never destroyed: the reader thread may still log while static destructors run.
LogRepeatFolder& folder() {
  static LogRepeatFolder* instance = new LogRepeatFolder(ofLogUncollected);
  return *instance;
}

int levelOf(const std::string& word) {
  if (word == "DEBUG" || word == "INFO") return OF_LOG_VERBOSE;
  if (word == "WARN") return OF_LOG_WARNING;
  if (word == "ERROR" || word == "FATAL") return OF_LOG_ERROR;
  return -1;
}

void route(const std::string& line) {
  if (line.empty()) return;
  const LibcameraLogRouter::Line routed = LibcameraLogRouter::parse(line);
  // Lines below the threshold are not counted either, so they never split a run of repeats.
  if (routed.level < ofGetLogLevel()) return;
  folder().add(routed.level, routed.text);
}

// Reads libcamera's lines until every writer is gone, which is never while the process lives.
void readLines(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      route(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  route(pending);
  ::close(fd);
}

// The folder a path's file would be made in.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A file that does not exist yet: libcamera makes it when the folder lets it.
bool canMake(const std::string& path, std::string& reason) {
  const std::string folder = folderOf(path);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || ::access(folder.c_str(), W_OK | X_OK) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    reason = std::strerror(ENOTDIR);
    return false;
  }
  return true;
}

// A FIFO, a device or a socket: opened as libcamera would, but without waiting for a reader.
bool opensAtOnce(const std::string& path, bool isFifo, std::string& reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = isFifo && errno == ENXIO ? "a FIFO that nobody reads" : std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

// The user's choice of log file, said once when it cannot be used.
bool usesChosenFile() {
  const char* chosen = std::getenv("LIBCAMERA_LOG_FILE");
  if (chosen == nullptr) return false;
  std::string reason;
  if (LibcameraLogRouter::canLogTo(chosen, reason)) return true;
  if (*chosen != '\0') {
    ofLogUncollected(OF_LOG_WARNING, "libcamera: LIBCAMERA_LOG_FILE " + echoedText(chosen) + ": " +
                                         reason + "; its log comes here instead");
  }
  return false;
}

void startRouting() {
  if (usesChosenFile()) return;
  int fds[2];
  // Without a pipe libcamera is better on standard error than opening what it cannot use.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    unsetenv("LIBCAMERA_LOG_FILE");
    return;
  }
  // libcamera opens the path itself; the write end stays open for the life of the process.
  const std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
  setenv("LIBCAMERA_LOG_FILE", path.c_str(), 1);
  // Only errors unless the user asks for more: on a PC libcamera warns at every start about
  // image-processing modules that only cameras like a Raspberry Pi's need.
  setenv("LIBCAMERA_LOG_LEVELS", "*:ERROR", 0);
  std::thread(readLines, fds[0]).detach();
}

}  // namespace

LibcameraLogRouter::Line LibcameraLogRouter::parse(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  // The time and the process (and, in some versions, the thread) in brackets come first.
  while (in >> word && word.front() == '[') {
  }
  std::string category, place;
  const int level = levelOf(word);
  if (level < 0 || !(in >> category >> place)) return {OF_LOG_WARNING, "libcamera: " + line};
  std::string message;
  std::getline(in >> std::ws, message);
  while (!message.empty() && (message.back() == '\r' || message.back() == ' ')) message.pop_back();
  return {level, "libcamera: " + category + ": " + message};
}

bool LibcameraLogRouter::canLogTo(const std::string& target, std::string& reason) {
  if (target.empty()) {
    reason = "empty";
    return false;
  }
  if (target == "syslog") return true;
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    if (errno == ENOENT && target.back() != '/') return canMake(target, reason);
    reason = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    reason = "a folder";
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    if (::access(target.c_str(), W_OK) == 0) return true;
    reason = std::strerror(errno);
    return false;
  }
  return opensAtOnce(target, S_ISFIFO(info.st_mode), reason);
}

void LibcameraLogRouter::install() {
  static std::once_flag installed;
  std::call_once(installed, startRouting);
}

void LibcameraLogRouter::flush() { folder().flush(); }
