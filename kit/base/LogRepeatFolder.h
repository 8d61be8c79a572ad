#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

// Passes log lines on, except that a line equal to the one before it (same level, same text)
// is only counted. The count is said in one line ("<text> (repeated N times)") when a
// different line comes, when flushed, and at most a minute after the line was last said while
// the repeats go on. Any thread may add lines.
class LogRepeatFolder {
public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  // Receives every line that is said; it must not add lines to this folder itself.
  using Print = std::function<void(int level, const std::string& text)>;

  // The longest a run of repeats goes without a line saying how many there were.
  static constexpr std::chrono::minutes kSummaryInterval{1};

  // Says lines through print, timing the repeats by clock (the steady clock unless given).
  explicit LogRepeatFolder(Print print, Clock clock = std::chrono::steady_clock::now);
  // Says text at level, or counts it when it repeats the line before.
  void add(int level, const std::string& text);
  // Says how often the last line was repeated since it was last said, if at all; the line
  // after is said in full, whatever it is.
  void flush();

private:
  void sayRepeats();

  std::mutex mutex;
  Print print;
  Clock clock;
  bool hasLast = false;
  int lastLevel = 0;
  std::string lastText;
  unsigned long repeats = 0;
  TimePoint lastSaid;
};
