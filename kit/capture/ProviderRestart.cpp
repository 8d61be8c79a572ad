/*
 * Restarts a device provider on a worker thread; requests made during a restart collapse into one
 * flag that poll() picks up afterwards.
 */
#include "ProviderRestart.h"

#include <utility>

ProviderRestart::ProviderRestart(GstDeviceProviderPtr deviceProvider)
    : provider(std::move(deviceProvider)) {}

ProviderRestart::~ProviderRestart() {
  if (worker.joinable()) worker.join();
}

void ProviderRestart::request() {
  pending = true;
  poll();
}

void ProviderRestart::poll() {
  if (!pending || running.load()) return;
  pending = false;
  begin();
}

// A provider that never started (its daemon was away) has nothing to stop.
void ProviderRestart::begin() {
  // A finished worker is still joinable, and assigning a new thread over it would terminate the
  // program.
  if (worker.joinable()) worker.join();
  running = true;
  GstDeviceProvider* target = provider.get();
  worker = std::thread([this, target] {
    if (gst_device_provider_is_started(target)) gst_device_provider_stop(target);
    gst_device_provider_start(target);
    running = false;
  });
}
