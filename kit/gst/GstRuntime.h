#pragma once
#include <string>

class GstCapture;

// Process-wide GStreamer state: initialised once, closed once, and the captures alive.
class GstRuntime {
public:
  // Initialises GStreamer on first use; false (with the reason) when it cannot.
  static bool initialise(std::string& reason);
  // True once close() ran: no new capture may start.
  static bool isClosed();
  // Marks GStreamer closed and stops every capture still registered.
  static void close();
  // Records a capture so close() can stop it.
  static void add(GstCapture* capture);
  // Forgets a capture that is going away.
  static void remove(GstCapture* capture);
};
