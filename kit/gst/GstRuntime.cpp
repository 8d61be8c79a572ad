#include "GstRuntime.h"

#include <gst/gst.h>

#include <mutex>
#include <set>

#include "GstCapture.h"
#include "GstHandles.h"

namespace {

struct RuntimeState {
  std::mutex mutex;
  bool attempted = false;
  bool initialised = false;
  bool closed = false;
  std::string failure;
  std::set<GstCapture*> captures;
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
  std::set<GstCapture*> running;
  {
    RuntimeState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.closed = true;
    running = s.captures;
  }
  // Stopped outside the lock so a capture may touch the registry while it stops.
  for (GstCapture* capture : running) capture->stop();
}

void GstRuntime::add(GstCapture* capture) {
  RuntimeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.insert(capture);
}

void GstRuntime::remove(GstCapture* capture) {
  RuntimeState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.erase(capture);
}
