#pragma once
#include <memory>

// Follows the PipeWire daemon from a thread of its own, through a connection that asks it
// nothing: the daemon going away closes it, and while none answers one is tried again every
// half second. GStreamer's PipeWire provider keeps talking to the daemon it started with, so
// the caller, on its own thread, compares the counts below with the ones it saw last: after
// a loss that daemon's cameras are gone; after an arrival the provider must start again to
// see the new daemon's.
class PipeWireWatch {
public:
  PipeWireWatch();
  ~PipeWireWatch();
  PipeWireWatch(const PipeWireWatch&) = delete;
  PipeWireWatch& operator=(const PipeWireWatch&) = delete;

  // Starts following; false when no PipeWire loop can run here (then nothing is followed).
  bool start();
  // How often the daemon went away since start().
  unsigned losses() const;
  // How often a daemon answered after one went away, or after none was there at start().
  unsigned arrivals() const;

private:
  struct Connection;
  std::unique_ptr<Connection> connection;
};
