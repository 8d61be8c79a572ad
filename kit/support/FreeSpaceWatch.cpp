/*
 * Measures the free space of the file system holding a folder and judges whether it is low.
 * check() repeats the last reading until the interval has passed or another folder is asked for,
 * which keeps frequent calls cheap. A failed measurement is kept just as long, with its reason.
 */
#include "FreeSpaceWatch.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
  // The reference is to the stored reading, which the next measurement overwrites.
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
  // f_bavail leaves out the blocks reserved for the superuser, which f_bfree would count.
  reading.freeBytes = static_cast<unsigned long long>(fs.f_bavail) * unit;
  // The smaller limit wins: with a minimum of 1 GiB and a fraction of 0.05, a 10 GiB disk is low
  // below 512 MiB.
  reading.limitBytes = std::min(
      minimumFree, static_cast<unsigned long long>(static_cast<double>(total) * minimumFraction));
  reading.low = reading.freeBytes < reading.limitBytes;
  return reading;
}

// Whole KiB and MB, rounded down as the free space they tell of; gigabytes with a tenth.
std::string FreeSpaceWatch::sizeText(unsigned long long bytes) {
  char text[32];
  if (bytes < (1ULL << 10)) {
    std::snprintf(text, sizeof text, "%llu bytes", bytes);
  } else if (bytes < (1ULL << 20)) {
    std::snprintf(text, sizeof text, "%llu KiB", bytes >> 10);
  } else if (bytes < (1ULL << 30)) {
    std::snprintf(text, sizeof text, "%llu MB", bytes >> 20);
  } else {
    // In tenths, rounded down: 1.99 GiB free is not 2.0.
    const unsigned long long tenths = (bytes >> 20) * 10 / 1024;
    // 2037 MiB gives 20370 / 1024 = 19 tenths, printed as 1.9 GB.
    std::snprintf(text, sizeof text, "%llu.%llu GB", tenths / 10, tenths % 10);
  }
  return text;
}
