#include "recording/LineFileFinisher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "AtomicFileWriter.h"
#include "LineTime.h"
#include "recording/LineTimesFile.h"
#include "recording/PicturePiece.h"
#include "recording/PieceTimes.h"
#include "recording/StreamingPngReader.h"
#include "recording/StreamingPngWriter.h"

static_assert(LineFileFinisher::kMaxRows == PNG_USER_HEIGHT_MAX,
              "a picture is as tall as libpng reads by default");

namespace {

// Numbered names of a picture looked at for one already in place, as many as a writer tries.
const int kMaxNumberedNames = 10000;

// An open file closed on every path out.
class OpenFile {
public:
  explicit OpenFile(const std::string& path)
      : fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  bool isRegular() const {
    struct stat info;
    return fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  }
  const int fd;
};

// Whether the picture in fd is exactly piece, whole. stopped is set when stop() gave up on
// the comparison.
bool holdsPiece(int fd, const PicturePiece& piece, const std::function<bool()>& stop,
                bool& stopped) {
  StreamingPngReader png(fd);
  std::string reason;
  if (!png.begin(reason) || !png.isPlainRgb() || png.width() != piece.width() ||
      png.height() != piece.height()) {
    return false;
  }
  const size_t rowsHigh = static_cast<size_t>(piece.height());
  const size_t band = piece.bandRows();
  std::vector<unsigned char> rows(band * piece.rowBytes());
  std::vector<unsigned char> pixels(rows.size());
  for (size_t done = 0; done < rowsHigh; done += band) {
    if (stop()) {
      stopped = true;
      return false;
    }
    const size_t n = std::min(band, rowsHigh - done);
    const size_t bytes = n * piece.rowBytes();
    if (!piece.readRows(done, n, rows.data(), reason) ||
        !png.readRows(pixels.data(), static_cast<int>(n), reason) ||
        std::memcmp(rows.data(), pixels.data(), bytes) != 0) {
      return false;
    }
  }
  return png.finish(reason);
}

// The picture of piece that is in place already, under one of the names it may take and
// not one of taken; empty when there is none.
std::string pictureInPlace(const PicturePiece& piece, const std::vector<std::string>& taken,
                           const std::function<bool()>& stop, bool& stopped) {
  for (int n = 0; n < kMaxNumberedNames; ++n) {
    const std::string candidate = piece.name(n);
    const OpenFile picture(candidate);
    // Names are taken in turn: past the first free one no picture of this piece can be.
    if (picture.fd < 0 && errno == ENOENT) break;
    if (!picture.isRegular() || std::find(taken.begin(), taken.end(), candidate) != taken.end()) {
      continue;
    }
    if (holdsPiece(picture.fd, piece, stop, stopped)) return candidate;
    if (stopped) break;
  }
  return "";
}

// Encodes piece into a new picture, with the text chunk of its times unless text is empty;
// false with result's reason.
bool writePicture(const PicturePiece& piece, const std::string& text,
                  const std::function<bool()>& stop, RecordingResult& result) {
  const size_t rowsHigh = static_cast<size_t>(piece.height());
  const size_t band = piece.bandRows();
  std::vector<unsigned char> chunk(band * piece.rowBytes());
  std::string reason;
  const auto fill = [&](int fd) {
    StreamingPngWriter png(fd);
    if (!text.empty()) png.setText(LineTime::kPngKeyword, text);
    if (!png.begin(piece.width(), piece.height(), reason)) return false;
    for (size_t done = 0; done < rowsHigh; done += band) {
      if (stop()) {
        errno = ECANCELED;
        return false;
      }
      const size_t n = std::min(band, rowsHigh - done);
      if (!piece.readRows(done, n, chunk.data(), reason) ||
          !png.writeRows(chunk.data(), static_cast<int>(n), reason)) {
        if (errno == 0) errno = EIO;
        return false;
      }
    }
    return png.finish(reason);
  };
  std::string written;
  errno = 0;
  if (!AtomicFileWriter::writeNewFileNamed([&piece](int n) { return piece.name(n); }, fill,
                                           written)) {
    result.reason = reason.empty() ? std::strerror(errno) : reason;
    return false;
  }
  result.ok = true;
  result.path = written;
  return true;
}

// The CSV of piece's times beside its picture at picture, unless one is there already (a run
// that ended before it could remove the line file wrote it); result says which, or why not.
void writeSidecar(const PieceTimes& times, const std::string& picture, RecordingResult& result) {
  const std::string sidecar = PieceTimes::sidecarPath(picture);
  struct stat info {};
  std::string reason;
  if (::lstat(sidecar.c_str(), &info) == 0 || times.writeSidecar(sidecar, false, reason)) {
    result.timesFile = sidecar;
  } else {
    result.timesFailure = sidecar + ": " + reason;
  }
}

}  // namespace

LineFileFinisher& LineFileFinisher::instance() {
  // Never destroyed: the exit handler runs after static objects are gone. Its worker starts
  // with the first line file and lasts as long as the process; at exit it waits idle
  // (waitUntilIdle) and is dropped.
  static LineFileFinisher* const finisher = new LineFileFinisher;
  return *finisher;
}

// A failure keeps its rows for later; a dropped job closes its file, which stays.
LineFileFinisher::LineFileFinisher()
    : jobs([this](Job& job, std::vector<RecordingResult>& results) { work(job, results); },
           [this](Job& job) {
             if (job.outcome == Outcome::Failed && !dropped(job)) kept.push_back(std::move(job));
           }) {}

void LineFileFinisher::work(Job& job, std::vector<RecordingResult>& results) {
  job.outcome = finishFile(
      *job.file, [&] { return dropped(job); }, results);
  for (RecordingResult& result : results) result.recovered = job.recovered;
}

void LineFileFinisher::finish(std::unique_ptr<LineFile> file, bool recovered) {
  jobs.push(Job{std::move(file), recovered, round.load()});
}

void LineFileFinisher::keep(std::unique_ptr<LineFile> file) {
  jobs.locked([&] { kept.push_back(Job{std::move(file), false, 0}); });
}

void LineFileFinisher::retryKept() {
  std::vector<Job> again;
  jobs.locked([&] { again.swap(kept); });
  for (Job& job : again) {
    if (!dropped(job)) finish(std::move(job.file), job.recovered);
  }
}

bool LineFileFinisher::hasKept() {
  return jobs.locked([this] { return !kept.empty(); });
}

void LineFileFinisher::dropRecovered() {
  const auto recovered = [](const Job& job) { return job.recovered; };
  // The job being finished sees the new round at its next piece of work and gives up.
  jobs.locked([&] {
    ++round;
    kept.erase(std::remove_if(kept.begin(), kept.end(), recovered), kept.end());
  });
  jobs.removeQueued(recovered);
}

void LineFileFinisher::report(RecordingResult result) { jobs.addResult(std::move(result)); }

std::vector<RecordingResult> LineFileFinisher::takeFinished() { return jobs.takeFinished(); }

void LineFileFinisher::waitUntilIdle() { jobs.waitUntilIdle(); }

LineFileFinisher::Outcome LineFileFinisher::finishFile(LineFile& file,
                                                       const std::function<bool()>& stop,
                                                       std::vector<RecordingResult>& results) {
  const size_t lines = file.lines();
  const size_t perPicture =
      file.holdsColumns() ? static_cast<size_t>(file.columnsPerPicture()) : kMaxRows;
  // The lines' times, when they survived; the pictures are whole without them.
  LineTimesFile times;
  times.open(file.path());
  const bool sidecars = times.isOpen() && times.basis().sidecars;
  std::vector<std::string> pictures;
  bool wrote = false;
  for (size_t first = 0; first < lines; first += perPicture) {
    const size_t count = std::min(perPicture, lines - first);
    const PicturePiece piece(file, first / perPicture, first, count);
    const PieceTimes pieceTimes(times, PieceTimes::Kind::WallClock, file.holdsColumns(), first,
                                count);
    RecordingResult result;
    result.lineFile = file.path();
    result.lines = static_cast<long long>(count);
    result.columns = file.holdsColumns();
    bool stopped = false;
    const std::string inPlace = pictureInPlace(piece, pictures, stop, stopped);
    if (stopped) return Outcome::Stopped;
    if (!inPlace.empty()) {
      pictures.push_back(inPlace);
      // A picture put in place by a run that ended before its times were: they follow now.
      if (sidecars && pieceTimes.known()) {
        RecordingResult quiet;
        writeSidecar(pieceTimes, inPlace, quiet);
      }
      continue;
    }
    // The picture's name is the first free one, known only once it is in place: the chunk
    // names no CSV file (it is the picture's name with .csv).
    if (!writePicture(piece, pieceTimes.pngText(""), stop, result)) {
      if (stop()) return Outcome::Stopped;
      result.path = file.path();
      results.push_back(std::move(result));
      return Outcome::Failed;
    }
    // Written after the picture: a process killed between leaves the picture alone, and the
    // next start, finding it in place, writes the times.
    if (sidecars && pieceTimes.known()) writeSidecar(pieceTimes, result.path, result);
    pictures.push_back(result.path);
    results.push_back(std::move(result));
    wrote = true;
  }
  // An empty recording makes no picture; its line file holds nothing worth keeping. A line
  // file that cannot be removed is said once, by the run that wrote its pictures: the next
  // run finds them in place and writes nothing. The times go first: a line file left without
  // them still finishes.
  times.remove();
  std::string reason;
  if (!file.remove(reason) && wrote) results.back().reason = "cannot be removed: " + reason;
  return Outcome::Done;
}
