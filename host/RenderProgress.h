#pragma once
#include <chrono>
#include <string>

// The one line of a render's progress on a terminal, rewritten in place: percent, frames,
// frames a second and time left when the source's length is known; frames, frames a second
// and time so far when not. Off, it prints nothing.
class RenderProgress {
public:
  // Prints to standard error when on and standard error is a terminal.
  explicit RenderProgress(bool on);

  // frames done, position seconds into a source duration seconds long (0: unknown). At most
  // a few times a second, unless force.
  void show(long long frames, double position, double duration, bool force = false);
  // Ends the line, if one was shown.
  void end();

private:
  static std::string clock(double seconds);
  const bool on;
  const std::chrono::steady_clock::time_point started;
  std::chrono::steady_clock::time_point lastShown;
  bool shown = false;
  size_t lastLength = 0;
};
