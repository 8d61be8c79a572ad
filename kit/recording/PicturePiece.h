#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "recording/LineFile.h"

// One picture a recording file becomes: which of its lines, the names it may take, and its
// rows read from the file a band at a time. A row strip's piece is count rows as they lie; a
// column file's piece is count columns stood side by side, so each of its rows is gathered
// from every column (a segment of each read with pread), and a band stays a few MB however
// long the columns.
class PicturePiece {
public:
  // Piece index of file, its lines first..first + count - 1.
  PicturePiece(const LineFile& file, size_t index, size_t first, size_t count);

  // The picture's size: a column file's piece is as wide as its columns, as tall as one.
  int width() const { return static_cast<int>(file.holdsColumns() ? count : file.linePixels()); }
  int height() const { return static_cast<int>(file.holdsColumns() ? file.linePixels() : count); }
  // Bytes of one picture row.
  size_t rowBytes() const { return static_cast<size_t>(width()) * 3; }
  // The lines of the file the piece holds.
  size_t lines() const { return count; }
  // The rows read (and encoded or compared) at a time.
  size_t bandRows() const { return band; }
  // The n-th name the piece may take, tried in turn until one is free. A row strip's pieces
  // share strip_<ms>_long.png, strip_<ms>_long-1.png, ... A column file's piece k (from 1) is
  // strip_<ms>_long.png for k = 1 and strip_<ms>_long-<k>.png after; a taken name gives
  // way to strip_<ms>_long-<k>-<n>.png, so a number after "_long-" is always its piece.
  std::string name(int n) const;
  // Reads rows picture rows from row y on into to (rows * rowBytes()); false with reason.
  bool readRows(size_t y, size_t rows, unsigned char* to, std::string& reason) const;

private:
  bool gatherRows(size_t y, size_t rows, unsigned char* to, std::string& reason) const;

  const LineFile& file;
  const size_t index;
  const size_t first;
  const size_t count;
  size_t band = 1;
  // One column's segment of a band.
  mutable std::vector<unsigned char> segment;
};
