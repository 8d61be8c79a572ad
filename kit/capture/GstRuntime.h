#pragma once
#include <functional>
#include <string>

// Process-wide GStreamer state: initialised once, closed once, and the captures alive.
class GstRuntime {
public:
  // Initialises GStreamer on first use; false (with the reason) when it cannot.
  static bool initialise(std::string& reason);
  // True once close() ran: no new capture may start.
  static bool isClosed();
  // Marks GStreamer closed and stops every capture still registered.
  static void close();
  // Records how to stop the capture known by owner, so close() can stop it.
  static void add(const void* owner, std::function<void()> stop);
  // Forgets the capture of owner, which is going away.
  static void remove(const void* owner);
};
