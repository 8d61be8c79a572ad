/*
 * Keeps one status line on standard error current by overprinting it from its start. Time is
 * measured from construction, so the rate is an average over the whole run, and a print leaves its
 * time and length behind for the next one to use. The closing newline is written only after
 * something was shown.
 */
#include "RenderProgress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace {

// The line is rewritten at most this often.
const std::chrono::milliseconds kInterval(250);

}  // namespace

RenderProgress::RenderProgress(bool on)
    : on(on && ::isatty(STDERR_FILENO) == 1), started(std::chrono::steady_clock::now()) {}

void RenderProgress::show(long long frames, double position, double duration, bool force) {
  if (!on) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call prints at once; a skipped call leaves lastShown alone, so the interval runs
  // from the last print.
  if (!force && shown && now - lastShown < kInterval) return;
  lastShown = now;
  const double elapsed = std::chrono::duration<double>(now - started).count();
  const double rate = elapsed > 0.0 ? static_cast<double>(frames) / elapsed : 0.0;
  char line[160];
  if (duration > 0.0) {
    const double done = std::fmin(1.0, std::fmax(0.0, position / duration));
    // Assumes the rest goes at the pace so far: 10 s spent at 25 % gives 10 * 0.75 / 0.25 = 30 s.
    const double left = done > 0.0 ? elapsed * (1.0 - done) / done : 0.0;
    std::snprintf(line, sizeof(line), "%3.0f %%  %lld frames  %.0f frames/s  %s left", done * 100.0,
                  frames, rate, clock(left).c_str());
  } else {
    std::snprintf(line, sizeof(line), "%lld frames  %.0f frames/s  %s", frames, rate,
                  clock(elapsed).c_str());
  }
  const std::string text = line;
  // Spaces over what a longer line before left.
  const size_t pad = lastLength > text.size() ? lastLength - text.size() : 0;
  std::fprintf(stderr, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
  std::fflush(stderr);
  lastLength = text.size();
  shown = true;
}

void RenderProgress::end() {
  if (!shown) return;
  std::fputc('\n', stderr);
  shown = false;
}

std::string RenderProgress::clock(double seconds) {
  // Rounded before it is split, so 59.6 s becomes 1:00 and not 0:60.
  const long long whole = std::llround(std::fmax(0.0, seconds));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof(text), "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}
