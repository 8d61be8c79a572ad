#include "FileModes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// The "Umask:" line of the process's status reads the umask without changing it.
bool umaskFromStatus(mode_t& mask) {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return false;
  char line[256];
  bool found = false;
  while (!found && std::fgets(line, sizeof(line), status) != nullptr) {
    unsigned value = 0;
    if (std::strncmp(line, "Umask:", 6) == 0 && std::sscanf(line + 6, "%o", &value) == 1) {
      mask = static_cast<mode_t>(value & 0777);
      found = true;
    }
  }
  std::fclose(status);
  return found;
}

mode_t currentUmask() {
  mode_t mask = 0;
  if (umaskFromStatus(mask)) return mask;
  // Without /proc the umask is read by setting it, which is safe only while nothing else runs.
  mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Taken as the program loads, before any thread can change it; file writers on any
// thread read it.
std::atomic<mode_t> keptUmask{currentUmask()};

}  // namespace

void FileModes::noteUmask() { keptUmask = currentUmask(); }

mode_t FileModes::file() { return 0666 & ~keptUmask.load(); }

mode_t FileModes::folder() { return 0777 & ~keptUmask.load(); }

void FileModes::giveFileMode(int fd) { ::fchmod(fd, file()); }

void FileModes::giveFolderMode(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, folder());
  ::close(fd);
}
