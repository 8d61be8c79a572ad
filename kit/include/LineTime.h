#pragma once
#include <string>

#include "FrameRate.h"

// The time of a strip line: the wall-clock time its frame was taken, in nanoseconds since
// 1970 (UTC), one 64-bit number a line; 0 for a line with no time (never written, or from a
// source that gave none). The texts below are how the program says such times.
class LineTime {
public:
  LineTime() = delete;

  // The wall clock now, in nanoseconds since 1970.
  static long long now();
  // "2027-01-03T12:03:44.512+01:00": local time, milliseconds and the zone's offset.
  static std::string iso(long long ns);
  // "12:03:44.512": the local time of day to the millisecond.
  static std::string timeOfDay(long long ns);
  // "30/1", or "variable" for a rate not stated.
  static std::string rateText(FrameRate rate);
  // Milliseconds with three decimals ("33.333"): how the sidecar files give durations.
  static std::string milliseconds(long long ns);
  // The keyword of the PNG text chunk that says when a picture's lines were taken.
  static const char* const kPngKeyword;
};
