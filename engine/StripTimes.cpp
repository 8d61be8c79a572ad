/*
 * Keeps one time for each strip line, with -1 for a line not yet written, and turns those times
 * into text. reset sets the length and must come before stamp has an effect; newest then marks
 * where the oldest line is looked for.
 */
#include "StripTimes.h"

#include <algorithm>

#include "LineTime.h"

void StripTimes::reset(int length) {
  times.assign(static_cast<size_t>(std::max(length, 0)), -1);
  newest = -1;
}

void StripTimes::stamp(LineSpan span, long long ns) {
  // end is one past the last line and is cut to the strip. An empty span returns below and leaves
  // newest as it was.
  const int end = std::min(span.first + span.count, static_cast<int>(times.size()));
  if (span.first < 0 || span.first >= end) return;
  std::fill(times.begin() + span.first, times.begin() + end, ns);
  newest = end - 1;
}

long long StripTimes::at(int line) const {
  if (line < 0 || line >= static_cast<int>(times.size())) return -1;
  return times[static_cast<size_t>(line)];
}

std::string StripTimes::describe(int line, bool columns) const {
  std::string text = (columns ? "Column " : "Row ") + std::to_string(line);
  const long long time = at(line);
  if (time >= 0) text += " \u00b7 " + LineTime::timeOfDay(time);
  return text;
}

// Before the first wrap the lines after the newest were never written, and line 0 is the
// oldest; after it, the line after the newest is.
int StripTimes::oldestLine() const {
  const int after = (newest + 1) % static_cast<int>(times.size());
  return at(after) >= 0 ? after : 0;
}

std::string StripTimes::pngText(FrameRate rate, int linesPerFrame, bool columns) const {
  if (newest < 0 || times.empty()) return "";
  const int oldest = oldestLine();
  const char* const what = columns ? "columns" : "rows";
  std::string text = "Start: " + LineTime::iso(at(oldest)) + "\n";
  text += "End: " + LineTime::iso(at(newest)) + "\n";
  text += "Frame rate: " + LineTime::rateText(rate) + "\n";
  text += "Lines per frame: " + std::to_string(linesPerFrame) + "\n";
  // Oldest 100 with newest 99 means the times run over the strip's end, so the reading order is
  // spelled out; oldest 0 with newest 699 needs no such note.
  text += std::string("Lines: ") + what + ", oldest " + std::to_string(oldest) + ", newest " +
          std::to_string(newest) +
          (columns ? ", time running left to right" : ", time running down") +
          (oldest > newest ? " from the oldest to the end, then on from 0\n" : "\n");
  return text;
}
