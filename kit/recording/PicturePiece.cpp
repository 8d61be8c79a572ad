#include "PicturePiece.h"

#include <algorithm>

#include "AtomicFileWriter.h"

namespace {

// Rows of a row strip's file read at a time: 1.2 MB for a 640-wide strip.
const size_t kRowsPerRead = 640;
// The most a band of a column file's piece holds: its rows are as wide as the piece.
const size_t kBandBytes = 2 * 1024 * 1024;
const char kPictureEnd[] = ".png";

}  // namespace

PicturePiece::PicturePiece(const LineFile& file, size_t index, size_t first, size_t count)
    : file(file), index(index), first(first), count(count) {
  if (!file.holdsColumns()) {
    band = std::max<size_t>(1, std::min(count, kRowsPerRead));
    return;
  }
  const size_t height = static_cast<size_t>(file.linePixels());
  band = std::clamp<size_t>(kBandBytes / std::max<size_t>(1, count * 3), 1, height);
  segment.resize(band * 3);
}

std::string PicturePiece::name(int n) const {
  const std::string picture = file.pngPath();
  if (!file.holdsColumns()) return AtomicFileWriter::numberedName(picture, n);
  if (index == 0 && n == 0) return picture;
  const std::string stem = picture.substr(0, picture.size() - (sizeof(kPictureEnd) - 1));
  const std::string piece = stem + "-" + std::to_string(index + 1);
  return (n == 0 ? piece : piece + "-" + std::to_string(n)) + kPictureEnd;
}

bool PicturePiece::readRows(size_t y, size_t rows, unsigned char* to, std::string& reason) const {
  if (!file.holdsColumns()) return file.read(first + y, rows, to, reason);
  return gatherRows(y, rows, to, reason);
}

// Row r of the band is pixel y + r of every column: each column's segment is read once and
// spread across the band's rows.
bool PicturePiece::gatherRows(size_t y, size_t rows, unsigned char* to, std::string& reason) const {
  const size_t stride = rowBytes();
  if (segment.size() < rows * 3) segment.resize(rows * 3);
  for (size_t c = 0; c < count; ++c) {
    if (!file.readPart(first + c, y, rows, segment.data(), reason)) return false;
    unsigned char* pixel = to + c * 3;
    for (size_t r = 0; r < rows; ++r, pixel += stride) {
      pixel[0] = segment[r * 3];
      pixel[1] = segment[r * 3 + 1];
      pixel[2] = segment[r * 3 + 2];
    }
  }
  return true;
}
