/*
 * Writes log lines to standard output and drops those under a threshold held in one file-local
 * variable. Both ofLog() overloads apply the same test, then write prefix, text and newline, and
 * flush.
 */
#include "ofLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// MARBEL_ROWDRIFT_LOG=notice (or verbose) lowers the threshold for diagnosis.
int initialLevel() {
  const char* env = std::getenv("MARBEL_ROWDRIFT_LOG");
  if (env == nullptr) return OF_LOG_WARNING;
  if (std::strcmp(env, "verbose") == 0) return OF_LOG_VERBOSE;
  if (std::strcmp(env, "notice") == 0) return OF_LOG_NOTICE;
  return OF_LOG_WARNING;
}

// The environment is read once, at start-up; after that only ofSetLogLevel() moves the threshold.
int currentLevel = initialLevel();

}  // namespace

const char* ofLogPrefix(int level) {
  switch (level) {
    case OF_LOG_VERBOSE: return "OF_VERBOSE: ";
    case OF_LOG_NOTICE: return "OF_NOTICE: ";
    case OF_LOG_WARNING: return "OF_WARNING: ";
    case OF_LOG_ERROR: return "OF_ERROR: ";
    case OF_LOG_FATAL_ERROR: return "OF_FATAL_ERROR: ";
    default: return "";
  }
}

void ofSetLogLevel(int level) { currentLevel = level; }

int ofGetLogLevel() { return currentLevel; }

void ofLog(int level, const std::string& message) {
  // At the default threshold of 2 a notice (1) is dropped and an error (3) printed. A threshold of
  // OF_LOG_SILENT mutes every level.
  if (level < currentLevel || level >= OF_LOG_SILENT) return;
  std::fputs(ofLogPrefix(level), stdout);
  std::fputs(message.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void ofLog(int level, const char* format, ...) {
  if (level < currentLevel || level >= OF_LOG_SILENT) return;
  std::fputs(ofLogPrefix(level), stdout);
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}
