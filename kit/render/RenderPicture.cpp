/*
 * Gathers the lines of a picture as three-byte pixels in a temporary line file, then cuts them
 * into one or more PNG files. start() creates the backing files, add() buffers a line at a time
 * and flush() moves full batches to disk, so memory stays small however long the picture grows.
 * finish() writes what is still buffered, then reads each piece back and encodes it. keepTimes()
 * has to come before start(), because the times file is created there.
 */
#include "RenderPicture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "AtomicFileWriter.h"
#include "recording/LineFile.h"
#include "recording/LineFileFinisher.h"
#include "LineTime.h"
#include "recording/LineTimesFile.h"
#include "recording/PicturePiece.h"
#include "recording/PieceTimes.h"
#include "recording/StreamingPngWriter.h"

namespace {

// Lines gathered before one write to the line file.
const size_t kLinesPerWrite = 64;

// Encodes piece into the open file fd, with text as its "Line times" chunk unless empty;
// false with reason (errno set).
bool encodePiece(const PicturePiece& piece, const std::string& text, int fd, std::string& reason) {
  StreamingPngWriter png(fd);
  if (!text.empty()) png.setText(LineTime::kPngKeyword, text);
  if (!png.begin(piece.width(), piece.height(), reason)) return false;
  const size_t rows = static_cast<size_t>(piece.height());
  const size_t band = piece.bandRows();
  std::vector<unsigned char> chunk(band * piece.rowBytes());
  // Only one band is in memory at a time: 100 rows with a band of 40 are read as 40, 40 and 20.
  for (size_t done = 0; done < rows; done += band) {
    const size_t n = std::min(band, rows - done);
    if (!piece.readRows(done, n, chunk.data(), reason) ||
        !png.writeRows(chunk.data(), static_cast<int>(n), reason)) {
      // Keeps the promise of a set errno when the failing call left none.
      if (errno == 0) errno = EIO;
      return false;
    }
  }
  return png.finish(reason);
}

}  // namespace

struct RenderPicture::State {
  LineFile file;
  std::vector<unsigned char> pending;
  // The lines' times, when kept, and those not written yet.
  bool keepsTimes = false;
  LineTimesFile::Basis basis;
  LineTimesFile times;
  std::vector<long long> pendingTimes;
};

size_t RenderPicture::defaultPiece(bool columns) {
  return columns ? static_cast<size_t>(LineFile::kMaxColumnsPerPicture)
                 : LineFileFinisher::kMaxRows;
}

RenderPicture::RenderPicture(std::string path, bool columns, int linePixels, size_t piece)
    : state(std::make_unique<State>()),
      path(std::move(path)),
      columns(columns),
      linePixels(linePixels),
      piece(piece == 0 ? defaultPiece(columns) : piece) {}

RenderPicture::~RenderPicture() = default;

void RenderPicture::keepTimes(FrameRate rate, int linesPerFrame, bool sidecars) {
  state->keepsTimes = true;
  state->basis = LineTimesFile::Basis{rate, linesPerFrame, sidecars};
}

bool RenderPicture::start(std::string& reason) {
  // The same piece size that finish() steps by, so the file's division into pictures matches the
  // pieces read back; 0 when lines are rows.
  const int perPicture = columns ? static_cast<int>(piece) : 0;
  const std::string folder = AtomicFileWriter::folderOf(path);
  if (!state->file.createUnnamed(folder, linePixels, perPicture, reason)) return false;
  if (state->keepsTimes && !state->times.createUnnamed(folder, state->basis, reason)) return false;
  // Room for a full batch, which flush() empties without giving up the memory, so adding lines
  // does not reallocate.
  state->pending.reserve(kLinesPerWrite * state->file.lineBytes());
  state->pendingTimes.reserve(kLinesPerWrite);
  return true;
}

bool RenderPicture::add(const unsigned char* first, size_t pixelStride, std::string& reason) {
  std::vector<unsigned char>& pending = state->pending;
  if (pixelStride == 3) {
    pending.insert(pending.end(), first, first + static_cast<size_t>(linePixels) * 3);
  } else {
    // Takes the first three bytes of each pixel and skips the rest: a stride of 4 drops every
    // fourth byte.
    for (int i = 0; i < linePixels; ++i, first += pixelStride) {
      pending.insert(pending.end(), first, first + 3);
    }
  }
  ++taken;
  // Pushed once per line, so a time and its line share the same index; lineTime must be set before
  // the call.
  if (state->keepsTimes) state->pendingTimes.push_back(lineTime);
  // Only the line that fills the batch touches the disk, so a write error can surface well after
  // the line it concerns.
  return pending.size() < kLinesPerWrite * state->file.lineBytes() || flush(reason);
}

bool RenderPicture::flush(std::string& reason) {
  std::vector<unsigned char>& pending = state->pending;
  std::vector<long long>& times = state->pendingTimes;
  // A failure here does not stop the pixels below from being written, but the call still returns
  // false. Both buffers are emptied either way, so a failed batch is not tried again.
  const bool timesKept = times.empty() || state->times.append(times.data(), times.size(), reason);
  times.clear();
  if (pending.empty()) return timesKept;
  const size_t count = pending.size() / state->file.lineBytes();
  const bool kept = state->file.append(pending.data(), count, reason);
  pending.clear();
  return kept && timesKept;
}

bool RenderPicture::finish(bool replace, std::vector<std::string>& written, std::string& reason) {
  // Must come before lines() is read, or the last partial batch would be left out of the pieces.
  if (!flush(reason)) return false;
  const size_t lines = state->file.lines();
  // 2500 lines in pieces of 1000 give pieces starting at 0, 1000 and 2000, the last with 500
  // lines. With no lines, nothing is written and the result is true.
  for (size_t first = 0, index = 0; first < lines; first += piece, ++index) {
    const size_t count = std::min(piece, lines - first);
    const PicturePiece part(state->file, index, first, count);
    const std::string name = pieceName(path, static_cast<int>(index) + 1);
    const PieceTimes times(state->times, PieceTimes::Kind::Presentation, columns, first, count);
    const bool sidecar = state->basis.sidecars && times.known();
    const std::string sidecarPath = sidecar ? PieceTimes::sidecarPath(name) : "";
    const std::string text = times.pngText(sidecarPath);
    std::string failure;
    // An EEXIST left from earlier would otherwise be reported below as this file existing already.
    errno = 0;
    const auto fill = [&](int fd) { return encodePiece(part, text, fd, failure); };
    if (!AtomicFileWriter::writeFileAs(name, replace, fill)) {
      const std::string why = errno == EEXIST   ? "exists already"
                              : failure.empty() ? std::strerror(errno)
                                                : failure;
      reason = name + ": " + why;
      return false;
    }
    // Added as each file is completed, so after a failure the list still names the files that were
    // written.
    written.push_back(name);
    // After its picture: a render killed between leaves no times without their picture.
    if (sidecar && !times.writeSidecar(sidecarPath, replace, failure)) {
      reason = sidecarPath + ": " + failure;
      return false;
    }
    if (sidecar) written.push_back(sidecarPath);
  }
  return true;
}

std::string RenderPicture::timesName(const std::string& path) {
  return PieceTimes::sidecarPath(path);
}

std::string RenderPicture::pieceName(const std::string& path, int piece) {
  // The first piece keeps the plain path, so a picture that fits in one file gets exactly the name
  // asked for.
  if (piece <= 1) return path;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  // Piece 2 of "out/scan.png" becomes "out/scan-2.png"; for "a.b/scan" the dot belongs to the
  // folder, so the result is "a.b/scan-2".
  return path.substr(0, dot) + "-" + std::to_string(piece) + path.substr(dot);
}
