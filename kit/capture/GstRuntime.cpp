#include "GstRuntime.h"

#include <gst/gst.h>

#include <map>
#include <mutex>

#include "GLibLogRouter.h"
#include "GstHandles.h"
#include "LibcameraLogRouter.h"

namespace {

struct RuntimeState {
  std::mutex mutex;
  bool attempted = false;
  bool initialised = false;
  bool closed = false;
  std::string failure;
  std::map<const void*, std::function<void()>> captures;  // owner -> its stop
};

// Never destroyed: the exit handler and the grabbers' destructors run after
// static destructors may have, and still need the registry.
RuntimeState& state() {
  static RuntimeState* instance = new RuntimeState;
  return *instance;
}

}  // namespace

bool GstRuntime::initialise(std::string& reason) {
  RuntimeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.attempted) {
    s.attempted = true;
    // GStreamer's criticals (a damaged file can raise one per frame) go through the kit's
    // log, folded, instead of straight to standard error.
    GLibLogRouter::install();
    // So does libcamera's own log, once its plug-in is loaded.
    LibcameraLogRouter::install();
    GError* raw = nullptr;
    s.initialised = gst_init_check(nullptr, nullptr, &raw) == TRUE;
    GErrorPtr error(raw);
    if (!s.initialised) s.failure = error ? error->message : "gst_init_check failed";
  }
  reason = s.failure;
  return s.initialised;
}

bool GstRuntime::isClosed() {
  RuntimeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.closed;
}

void GstRuntime::close() {
  std::map<const void*, std::function<void()>> running;
  {
    RuntimeState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.closed = true;
    running = s.captures;
  }
  // Stopped outside the lock so a capture may touch the registry while it stops.
  for (const auto& entry : running) entry.second();
  GLibLogRouter::flush();
  LibcameraLogRouter::flush();
}

void GstRuntime::add(const void* owner, std::function<void()> stop) {
  RuntimeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures[owner] = std::move(stop);
}

void GstRuntime::remove(const void* owner) {
  RuntimeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.erase(owner);
}
