#pragma once
#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

// Every T alive that joined, oldest first, so that the exit handler can stop them: it runs
// from atexit and has no other way to reach them. Process-wide and never destroyed, as the
// exit handler needs.
template <typename T>
class LiveSet {
public:
  LiveSet() = delete;

  // An object made: it counts as live until remove().
  static void add(T* object) {
    std::lock_guard<std::mutex> lock(mutex());
    objects().push_back(object);
  }
  // An object going away; waits while forEach() runs.
  static void remove(T* object) {
    std::lock_guard<std::mutex> lock(mutex());
    auto& live = objects();
    live.erase(std::remove(live.begin(), live.end(), object), live.end());
  }
  // Calls visit for every live object, none of them going away meanwhile.
  static void forEach(const std::function<void(T&)>& visit) {
    std::lock_guard<std::mutex> lock(mutex());
    for (T* object : objects()) visit(*object);
  }

private:
  static std::mutex& mutex() {
    static std::mutex* const m = new std::mutex;
    return *m;
  }
  static std::vector<T*>& objects() {
    static std::vector<T*>* const live = new std::vector<T*>;
    return *live;
  }
};
