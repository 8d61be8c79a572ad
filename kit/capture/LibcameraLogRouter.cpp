#include "LibcameraLogRouter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "ofLog.h"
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

void startRouting() {
  if (std::getenv("LIBCAMERA_LOG_FILE") != nullptr) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  // libcamera opens the path itself; the write end stays open for the life of the process.
  const std::string path = "/proc/self/fd/" + std::to_string(fds[1]);
  setenv("LIBCAMERA_LOG_FILE", path.c_str(), 0);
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

void LibcameraLogRouter::install() {
  static std::once_flag installed;
  std::call_once(installed, startRouting);
}

void LibcameraLogRouter::flush() { folder().flush(); }
