/*
 * Compares each line with the last one said, under one mutex that also covers printing, so lines
 * and counts come out in the order they were added.
 */
#include "LogRepeatFolder.h"

#include <utility>

LogRepeatFolder::LogRepeatFolder(Print print, Clock clock)
    : print(std::move(print)), clock(std::move(clock)) {}

void LogRepeatFolder::add(int level, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex);
  const TimePoint now = clock();
  if (hasLast && level == lastLevel && text == lastText) {
    ++repeats;
    if (now - lastSaid >= kSummaryInterval) {
      sayRepeats();
      lastSaid = now;
    }
    return;
  }
  // Must come before the new line is printed and remembered, since the count line is built from
  // lastLevel and lastText.
  sayRepeats();
  print(level, text);
  hasLast = true;
  lastLevel = level;
  lastText = text;
  lastSaid = now;
}

void LogRepeatFolder::flush() {
  std::lock_guard<std::mutex> lock(mutex);
  sayRepeats();
  hasLast = false;
}

// Called with the mutex held, so the count line keeps its place among the others.
void LogRepeatFolder::sayRepeats() {
  if (repeats == 0) return;
  print(lastLevel,
        lastText + " (repeated " + std::to_string(repeats) + (repeats == 1 ? " time)" : " times)"));
  repeats = 0;
}
