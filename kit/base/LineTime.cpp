/*
 * Reads the wall clock as nanoseconds since the epoch and writes such times, durations and frame
 * rates as text. iso() and timeOfDay() both go through localParts() for the local calendar fields
 * and milliseconds, and give empty text when it fails.
 */
#include "LineTime.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

const char* const LineTime::kPngKeyword = "Line times";

namespace {

const long long kNsPerSecond = 1000000000LL;

// The local time of the whole second of ns, and its milliseconds; false when the system
// cannot say it.
bool localParts(long long ns, std::tm& parts, int& millis) {
  long long seconds = ns / kNsPerSecond;
  long long rest = ns % kNsPerSecond;
  // Division rounds toward zero, so a time before the epoch is moved down a second to keep the
  // rest positive: -1 ns becomes second -1 with 999 ms.
  if (rest < 0) {
    rest += kNsPerSecond;
    --seconds;
  }
  const std::time_t whole = static_cast<std::time_t>(seconds);
  millis = static_cast<int>(rest / 1000000);
  return localtime_r(&whole, &parts) != nullptr;
}

}  // namespace

long long LineTime::now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string LineTime::iso(long long ns) {
  std::tm parts{};
  int millis = 0;
  if (!localParts(ns, parts, millis)) return "";
  // Minutes east of UTC, with the sign printed apart from the digits: -12600 seconds give -210,
  // written as -03:30.
  const long offset = parts.tm_gmtoff / 60;
  char text[96];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                parts.tm_sec, millis, offset < 0 ? '-' : '+', std::labs(offset) / 60,
                std::labs(offset) % 60);
  return text;
}

std::string LineTime::timeOfDay(long long ns) {
  std::tm parts{};
  int millis = 0;
  if (!localParts(ns, parts, millis)) return "";
  char text[64];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", parts.tm_hour, parts.tm_min,
                parts.tm_sec, millis);
  return text;
}

std::string LineTime::rateText(FrameRate rate) {
  if (!rate.known()) return "variable";
  return std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

std::string LineTime::milliseconds(long long ns) {
  // The sign is kept apart because whole milliseconds may be 0: -500000 ns gives 500 micros and
  // reads -0.500.
  const bool negative = ns < 0;
  const long long micros = (negative ? -ns : ns) / 1000;
  char text[32];
  std::snprintf(text, sizeof(text), "%s%lld.%03lld", negative ? "-" : "", micros / 1000,
                micros % 1000);
  return text;
}
