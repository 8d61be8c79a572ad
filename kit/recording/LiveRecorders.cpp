/*
 * Keeps a set of recorder pointers behind one mutex, which forEach() holds until its last visit
 * returns.
 */
#include "LiveRecorders.h"

#include <mutex>
#include <set>

namespace {

std::mutex& registryMutex() {
  static std::mutex* const m = new std::mutex;
  return *m;
}

std::set<StripRecorder*>& registry() {
  static std::set<StripRecorder*>* const recorders = new std::set<StripRecorder*>;
  return *recorders;
}

}  // namespace

void LiveRecorders::add(StripRecorder* recorder) {
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().insert(recorder);
}

void LiveRecorders::remove(StripRecorder* recorder) {
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().erase(recorder);
}

// visit must not call add() or remove() on the same thread: the mutex is already held and isn't
// recursive.
void LiveRecorders::forEach(const std::function<void(StripRecorder&)>& visit) {
  std::lock_guard<std::mutex> lock(registryMutex());
  for (StripRecorder* recorder : registry()) visit(*recorder);
}
