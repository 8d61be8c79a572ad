#pragma once
#include <functional>

class StripRecorder;

// Every recorder alive, so that the exit handler can stop them: it runs from atexit and has
// no other way to reach them. Process-wide and never destroyed, as the exit handler needs.
class LiveRecorders {
public:
  LiveRecorders() = delete;

  // A recorder made: it counts as live until remove().
  static void add(StripRecorder* recorder);
  // A recorder going away; waits while forEach() runs.
  static void remove(StripRecorder* recorder);
  // Calls visit for every live recorder, none of them going away meanwhile.
  static void forEach(const std::function<void(StripRecorder&)>& visit);
};
