#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "FrameRate.h"

// One picture a render makes of a video's frames: the lines it is given, in order, stood one
// under the other (rows) or side by side (columns). They wait in a file with no name in the
// picture's folder, so memory stays flat and a killed process leaves nothing; finish writes
// them as PNG pieces of at most piece lines each, every one whole or not at all: path, then
// path with "-2", "-3"... before its extension.
class RenderPicture {
public:
  // The most lines a piece takes: 1,000,000 rows (as tall as PNG readers read), or 32,768
  // columns.
  static size_t defaultPiece(bool columns);

  // A picture at path of lines linePixels long: rows, or columns when columns is set; piece
  // 0 takes defaultPiece(columns).
  RenderPicture(std::string path, bool columns, int linePixels, size_t piece = 0);
  ~RenderPicture();
  RenderPicture(const RenderPicture&) = delete;
  RenderPicture& operator=(const RenderPicture&) = delete;

  // Before start: the lines' times are kept too, from frames at rate giving linesPerFrame
  // lines each, and every piece gets a "Line times" chunk; sidecars: and a CSV file of them
  // beside it (the piece's name with .csv).
  void keepTimes(FrameRate rate, int linesPerFrame, bool sidecars);
  // The presentation time, in nanoseconds, of the lines added from now on; -1 for none.
  void setLineTime(long long ns) { lineTime = ns; }
  // Makes the file the lines wait in; false with reason.
  bool start(std::string& reason);
  // Takes one line: linePixels pixels of three bytes from first on, each pixelStride bytes
  // after the one before. False with reason when the lines cannot be kept.
  bool add(const unsigned char* first, size_t pixelStride, std::string& reason);
  // Lines taken so far.
  size_t lines() const { return taken; }
  // Writes the pieces (none for no line); written gets their paths. An existing piece is
  // replaced only when replace is set. False with reason (naming the piece) when one fails.
  bool finish(bool replace, std::vector<std::string>& written, std::string& reason);

  // The CSV file of the times of the picture (or piece) at path, beside it.
  static std::string timesName(const std::string& path);
  // The name of piece number piece (from 1) of a picture at path.
  static std::string pieceName(const std::string& path, int piece);

private:
  bool flush(std::string& reason);

  struct State;
  std::unique_ptr<State> state;
  const std::string path;
  const bool columns;
  const int linePixels;
  const size_t piece;
  size_t taken = 0;
  long long lineTime = -1;
};
