#include "SourceGate.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

struct SourceGate::State {
  std::string name;
  std::mutex lock;
  std::condition_variable changed;
  int allowed = kUnlimited;  // frames still to let through
  int made = 0;
  int passed = 0;
  int waiting = 0;
};

namespace {

using StatePtr = std::shared_ptr<SourceGate::State>;

void forgetState(gpointer data) { delete static_cast<StatePtr*>(data); }

// Runs on the streaming thread for each frame leaving a gate element.
GstPadProbeReturn throughGate(GstPad* pad, GstPadProbeInfo*, gpointer data) {
  SourceGate::State& state = **static_cast<StatePtr*>(data);
  std::unique_lock<std::mutex> hold(state.lock);
  ++state.waiting;
  // A stopping pipeline flushes the pad first, then waits for this thread to leave.
  while (state.allowed == 0 && !GST_PAD_IS_FLUSHING(pad))
    state.changed.wait_for(hold, std::chrono::milliseconds(10));
  --state.waiting;
  if (state.allowed == 0) return GST_PAD_PROBE_OK;  // flushing: the push fails anyway
  if (state.allowed > 0) --state.allowed;
  ++state.passed;
  return GST_PAD_PROBE_OK;
}

// Called for every element any bin takes in, on the thread that adds it.
gboolean onElementAdded(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
  if (count < 2) return TRUE;
  GstElement* element = GST_ELEMENT(g_value_get_object(&values[1]));
  const StatePtr& state = *static_cast<StatePtr*>(data);
  gchar* name = gst_object_get_name(GST_OBJECT(element));
  const bool ours = name != nullptr && state->name == name;
  g_free(name);
  if (!ours) return TRUE;
  GstPad* output = gst_element_get_static_pad(element, "src");
  if (output == nullptr) return TRUE;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    ++state->made;
  }
  gst_pad_add_probe(output, GST_PAD_PROBE_TYPE_BUFFER, throughGate, new StatePtr(state),
                    forgetState);
  gst_object_unref(output);
  return TRUE;
}

}  // namespace

SourceGate::SourceGate(const std::string& elementName, int allowed)
    : state(std::make_shared<State>()) {
  state->name = elementName;
  state->allowed = allowed;
  if (!gst_is_initialized()) gst_init(nullptr, nullptr);
  // The signal exists once the class does.
  gpointer binClass = g_type_class_ref(GST_TYPE_BIN);
  signalId = g_signal_lookup("element-added", GST_TYPE_BIN);
  g_type_class_unref(binClass);
  hookId =
      g_signal_add_emission_hook(signalId, 0, onElementAdded, new StatePtr(state), forgetState);
}

SourceGate::~SourceGate() {
  g_signal_remove_emission_hook(signalId, hookId);
  std::lock_guard<std::mutex> hold(state->lock);
  state->allowed = kUnlimited;
  state->changed.notify_all();
}

void SourceGate::allow(int frames) {
  std::lock_guard<std::mutex> hold(state->lock);
  if (state->allowed != kUnlimited) state->allowed += frames;
  state->changed.notify_all();
}

int SourceGate::made() const {
  std::lock_guard<std::mutex> hold(state->lock);
  return state->made;
}

int SourceGate::passed() const {
  std::lock_guard<std::mutex> hold(state->lock);
  return state->passed;
}

bool SourceGate::holding() const {
  std::lock_guard<std::mutex> hold(state->lock);
  return state->waiting > 0;
}
