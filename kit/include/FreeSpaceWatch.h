#pragma once
#include <chrono>
#include <string>

// Watches the free space of a folder's file system, reading it at most once an interval,
// so that a frame tick asking often pays a clock read. Space is low below minimumFree
// bytes or minimumFraction of the file system, whichever is smaller.
class FreeSpaceWatch {
public:
  struct Reading {
    bool known = false;  // the file system could be asked
    bool low = false;
    unsigned long long freeBytes = 0;
    unsigned long long limitBytes = 0;  // space is low below this
    std::string reason;                 // why it is not known
  };

  explicit FreeSpaceWatch(unsigned long long minimumFree = 1ULL << 30,
                          double minimumFraction = 0.02,
                          std::chrono::milliseconds interval = std::chrono::milliseconds(1000));

  // The reading for folder: a fresh one when the last is older than the interval or was
  // of another folder, else the last.
  const Reading& check(const std::string& folder);
  // Reads folder's file system now, whatever the interval.
  Reading measure(const std::string& folder) const;
  // bytes in the unit that shows them: "900 KiB" rather than "0 MB"; "12 MB", "1.5 GB".
  static std::string sizeText(unsigned long long bytes);

private:
  unsigned long long minimumFree;
  double minimumFraction;
  std::chrono::milliseconds interval;
  std::string lastFolder;
  std::chrono::steady_clock::time_point lastRead;
  bool read = false;
  Reading last;
};
