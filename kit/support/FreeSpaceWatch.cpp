#include "FreeSpaceWatch.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

FreeSpaceWatch::FreeSpaceWatch(unsigned long long minimum, double fraction,
                               std::chrono::milliseconds every)
    : minimumFree(minimum), minimumFraction(fraction), interval(every) {}

const FreeSpaceWatch::Reading& FreeSpaceWatch::check(const std::string& folder) {
  const auto now = std::chrono::steady_clock::now();
  if (!read || folder != lastFolder || now - lastRead >= interval) {
    last = measure(folder);
    lastFolder = folder;
    lastRead = now;
    read = true;
  }
  return last;
}

FreeSpaceWatch::Reading FreeSpaceWatch::measure(const std::string& folder) const {
  Reading reading;
  struct statvfs fs;
  if (::statvfs(folder.c_str(), &fs) != 0) {
    reading.reason = std::strerror(errno);
    return reading;
  }
  const unsigned long long unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  const unsigned long long total = static_cast<unsigned long long>(fs.f_blocks) * unit;
  reading.known = true;
  reading.freeBytes = static_cast<unsigned long long>(fs.f_bavail) * unit;
  reading.limitBytes = std::min(minimumFree, static_cast<unsigned long long>(
                                                 static_cast<double>(total) * minimumFraction));
  reading.low = reading.freeBytes < reading.limitBytes;
  return reading;
}
