#pragma once
#include <atomic>
#include <thread>

#include "GstHandles.h"

// Stops a started device provider and starts it again on a thread of its own: starting may
// wait on a daemon (PipeWire's provider asks the daemon for its nodes), which the caller's
// thread must never do. The provider is the one a GstDeviceMonitor shares (there is one of
// each kind), so the cameras it finds come as added messages on that monitor's bus.
class ProviderRestart {
public:
  explicit ProviderRestart(GstDeviceProviderPtr provider);
  // Waits for a restart under way.
  ~ProviderRestart();
  ProviderRestart(const ProviderRestart&) = delete;
  ProviderRestart& operator=(const ProviderRestart&) = delete;

  // Restarts the provider, at once or, while a restart is under way, once that one ends.
  void request();
  // Begins the restart asked for while the last one ran, once it ended; call it regularly.
  void poll();
  // True while a restart runs, or one is asked for.
  bool busy() const { return pending || running.load(); }

private:
  void begin();

  GstDeviceProviderPtr provider;
  std::thread worker;
  std::atomic<bool> running{false};
  bool pending = false;
};
