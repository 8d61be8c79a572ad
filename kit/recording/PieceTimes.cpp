/*
 * Turns a range of a times file into a short text for the picture and a CSV with a row for each
 * line that has a time. The constructor reads the first line's time into startTime, which decides
 * known() and is the zero for the elapsed milliseconds of a recording. writeSidecar() lets
 * AtomicFileWriter call fill() with the descriptor to write to. The times file is held by
 * reference and must outlive the object.
 */
#include "PieceTimes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "AtomicFileWriter.h"
#include "LineTime.h"

namespace {

// Times read, and CSV bytes gathered, at a time.
const size_t kTimesPerRead = 4096;
const size_t kBufferBytes = 64 * 1024;

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

PieceTimes::PieceTimes(const LineTimesFile& times, Kind kind, bool columns, size_t first,
                       size_t count)
    : times(times), kind(kind), columns(columns), first(first), count(count) {
  long long start = -1;
  if (count > 0 && times.isOpen() && times.read(first, 1, &start)) startTime = start;
}

std::string PieceTimes::pngText(const std::string& sidecar) const {
  if (!known()) return "";
  const LineTimesFile::Basis& basis = times.basis();
  std::string text = kind == Kind::WallClock
                         ? "Start: " + LineTime::iso(startTime) + "\n"
                         : "Presentation start: " + LineTime::milliseconds(startTime) + " ms\n";
  text += "Frame rate: " + LineTime::rateText(basis.rate) + "\n";
  text += "Lines per frame: " + std::to_string(basis.linesPerFrame) + "\n";
  text +=
      columns ? "Lines: columns, time running left to right\n" : "Lines: rows, time running down\n";
  // Only the file name goes in, so the text still fits when picture and CSV move together.
  if (!sidecar.empty()) text += "Times: " + nameOf(sidecar) + "\n";
  return text;
}

// "a/strip_5_long.png" gives "a/strip_5_long.csv"; a path without that ending gets ".csv"
// appended.
std::string PieceTimes::sidecarPath(const std::string& picturePath) {
  const std::string png = ".png";
  const bool endsPng = picturePath.size() > png.size() &&
                       picturePath.compare(picturePath.size() - png.size(), png.size(), png) == 0;
  return (endsPng ? picturePath.substr(0, picturePath.size() - png.size()) : picturePath) + ".csv";
}

bool PieceTimes::writeSidecar(const std::string& path, bool replace, std::string& reason) const {
  std::string failure;
  // Cleared so that an EEXIST from some earlier call can't be taken for this one's.
  errno = 0;
  if (AtomicFileWriter::writeFileAs(path, replace, [&](int fd) { return fill(fd, failure); }))
    return true;
  reason = errno == EEXIST ? "exists already" : failure.empty() ? std::strerror(errno) : failure;
  return false;
}

// Lines whose time was lost (past the last one a crash left) are left out.
bool PieceTimes::fill(int fd, std::string& reason) const {
  std::string buffer =
      kind == Kind::WallClock ? "line,ms_since_start,wall_clock\n" : "line,presentation_ms\n";
  std::vector<long long> read(kTimesPerRead);
  // The lines both wanted and on disk: first 1000, count 500 and 1200 times held give 200.
  // Comparing before subtracting keeps the unsigned difference from wrapping.
  const size_t held = times.count() > first ? std::min(count, times.count() - first) : 0;
  const auto flush = [&]() {
    if (AtomicFileWriter::writeAll(fd, reinterpret_cast<const unsigned char*>(buffer.data()),
                                   buffer.size())) {
      buffer.clear();
      return true;
    }
    reason = std::strerror(errno);
    return false;
  };
  for (size_t done = 0; done < held; done += kTimesPerRead) {
    const size_t n = std::min(kTimesPerRead, held - done);
    if (!times.read(first + done, n, read.data())) {
      reason = "the times file is shorter than its times";
      // read() can fail at the end of the file without setting errno.
      errno = EIO;
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      const long long at = read[i];
      // Skipped lines still use up their number, so the CSV shows a gap and later rows keep
      // matching the picture.
      if (at < 0) continue;
      buffer += std::to_string(done + i);
      buffer += ',';
      if (kind == Kind::WallClock) {
        buffer += LineTime::milliseconds(at - startTime);
        buffer += ',';
        buffer += LineTime::iso(at);
      } else {
        buffer += LineTime::milliseconds(at);
      }
      buffer += '\n';
      if (buffer.size() >= kBufferBytes && !flush()) return false;
    }
  }
  // Writes what is left, which is just the heading when no line has a time.
  return flush();
}
