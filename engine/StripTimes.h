#pragma once
#include <string>
#include <vector>

#include "FrameRate.h"
#include "Slit.h"

// When each line of the strip on screen was taken: one wall-clock time a line (LineTime.h),
// set as the scanner writes the line, so that the line under the pointer and a snapshot can
// say it. A strip that wrapped holds its oldest line just after the newest frame's lines.
class StripTimes {
public:
  // A strip of length lines, none written yet.
  void reset(int length);
  // The lines of span were taken at ns: they are the newest.
  void stamp(LineSpan span, long long ns);
  // The time of strip line line; -1 for a line not written (or outside the strip).
  long long at(int line) const;
  // What the status line says of line while the pointer rests on it: "Row 412 ·
  // 12:03:44.512" ("Column 412 · …" for a column strip); "Row 412" alone before it has a time.
  std::string describe(int line, bool columns) const;
  // The text of a snapshot's "Line times" chunk: the oldest line's time (Start) and the
  // newest's (End), where they lie, the frame rate and the lines a frame gives, from which
  // the time of every line between follows. Empty while no line has a time.
  std::string pngText(FrameRate rate, int linesPerFrame, bool columns) const;

private:
  // The strip line the oldest of the lines written lies on.
  int oldestLine() const;

  std::vector<long long> times;
  // The last line stamped, -1 before the first.
  int newest = -1;
};
