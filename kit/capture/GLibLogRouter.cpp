#include "GLibLogRouter.h"

#include <glib.h>

#include <cstring>
#include <mutex>
#include <string>

#include "base/LogRepeatFolder.h"
#include "ofLog.h"

namespace {

// Never destroyed: streaming threads may still log while static destructors run.
LogRepeatFolder& folder() {
  static LogRepeatFolder* instance = new LogRepeatFolder(ofLogUncollected);
  return *instance;
}

// OF_LOG_SILENT for debug and info messages, which stay with GLib's own writer.
int kitLevel(GLogLevelFlags flags) {
  if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return OF_LOG_ERROR;
  if (flags & G_LOG_LEVEL_WARNING) return OF_LOG_WARNING;
  if (flags & G_LOG_LEVEL_MESSAGE) return OF_LOG_NOTICE;
  return OF_LOG_SILENT;
}

std::string fieldText(const GLogField& field) {
  const char* text = static_cast<const char*>(field.value);
  if (text == nullptr) return {};
  return field.length < 0 ? std::string(text) : std::string(text, field.length);
}

// "domain: message", the message without its trailing line ends.
std::string kitText(const GLogField* fields, gsize count) {
  std::string domain;
  std::string message;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = fieldText(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = fieldText(fields[i]);
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return (domain.empty() ? std::string("GLib log") : domain) + ": " + message;
}

GLogWriterOutput writeToKitLog(GLogLevelFlags flags, const GLogField* fields, gsize count,
                               gpointer data) {
  const int level = kitLevel(flags);
  if (level == OF_LOG_SILENT) return g_log_writer_default(flags, fields, count, data);
  // Lines below the threshold are not counted either, so they never split a run of repeats.
  if (level < ofGetLogLevel()) return G_LOG_WRITER_HANDLED;
  const std::string text = kitText(fields, count);
  if (flags & G_LOG_FLAG_FATAL) {
    // GLib aborts once this returns: the line must be out by then, folded or not.
    folder().flush();
    ofLogUncollected(level, text);
  } else {
    folder().add(level, text);
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void GLibLogRouter::install() {
  static std::once_flag installed;
  // GLib aborts when its writer is set twice.
  std::call_once(installed, [] { g_log_set_writer_func(writeToKitLog, nullptr, nullptr); });
}

void GLibLogRouter::flush() { folder().flush(); }
