/*
 * Receives ALSA's error messages, formats them and either keeps the first while holding or passes
 * them to a repeat folder as warnings. install hooks the handler up; hold and release bracket a
 * search and share with the handler one process-wide record, guarded by its mutex.
 */
#include "AlsaLogRouter.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "ofLog.h"
#include "base/LogRepeatFolder.h"

namespace {

struct Held {
  std::mutex mutex;
  bool holding = false;
  int count = 0;
  std::string first;
};

// Never destroyed: ALSA may call its handler from an audio thread while static destructors run.
Held& held() {
  static Held* instance = new Held;
  return *instance;
}

LogRepeatFolder& folder() {
  static LogRepeatFolder* instance = new LogRepeatFolder(ofLogUncollected);
  return *instance;
}

// ALSA's own handler formats the same way: printf-style, then the error's text.
void onAlsaMessage(const char* /*file*/, int /*line*/, const char* function, int error,
                   const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  const std::string text = AlsaLogRouter::text(function, error, message);
  {
    Held& h = held();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.holding) {
      // Three messages while holding leave the first one's text and a count of 3.
      if (h.count++ == 0) h.first = text;
      return;
    }
  }
  // Outside the block above, so the mutex of the held record is free while the message is logged.
  if (OF_LOG_WARNING >= ofGetLogLevel()) folder().add(OF_LOG_WARNING, text);
}

}  // namespace

std::string AlsaLogRouter::text(const char* function, int error, const std::string& message) {
  std::string text = "ALSA: ";
  if (function != nullptr && *function != '\0') text += std::string(function) + ": ";
  text += message;
  // An error of 0 adds nothing; -2 appends ": No such file or directory".
  if (error != 0) text += std::string(": ") + snd_strerror(error);
  return text;
}

void AlsaLogRouter::install() {
  static std::once_flag installed;
  std::call_once(installed, [] { snd_lib_error_set_handler(onAlsaMessage); });
}

void AlsaLogRouter::hold() {
  Held& h = held();
  std::lock_guard<std::mutex> lock(h.mutex);
  // A new hold drops whatever an earlier one had gathered and not released.
  h.holding = true;
  h.count = 0;
  h.first.clear();
}

std::string AlsaLogRouter::release(int& count) {
  Held& h = held();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.holding = false;
  count = h.count;
  h.count = 0;
  std::string first;
  first.swap(h.first);
  return first;
}
