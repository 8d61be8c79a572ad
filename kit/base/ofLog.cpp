/*
 * Writes log lines at or above a process-wide threshold to standard output, or into a collector
 * when the calling thread has one. Both ofLog() forms check the level and then hand over to
 * ofLogEmit(), which checks nothing itself and picks the destination; ofLogUncollected() goes past
 * the collector. Collectors nest as a stack through their outer pointers, one stack per thread.
 */
#include "ofLog.h"

#include <atomic>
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

// Atomic: library warnings are checked against it on their own threads.
std::atomic<int> currentLevel{initialLevel()};
// The innermost collector of this thread, if any: each thread keeps its own lines.
thread_local ofLogCollector* threadCollector = nullptr;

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

namespace {

std::string logLine(int level, const std::string& text) {
  std::string line = ofLogPrefix(level);
  line += text;
  line += '\n';
  return line;
}

// One whole line per call, so lines of several threads never mix.
void printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

void ofLogEmit(int level, const std::string& text) {
  if (threadCollector != nullptr) {
    threadCollector->lines += logLine(level, text);
    return;
  }
  printLine(logLine(level, text));
}

ofLogCollector::ofLogCollector() : outer(threadCollector) { threadCollector = this; }

// Collectors must end in the reverse order of their creation and on the thread that made them, or
// threadCollector is left pointing at the wrong one.
ofLogCollector::~ofLogCollector() { threadCollector = outer; }

std::string ofLogCollector::take() {
  std::string kept;
  kept.swap(lines);
  return kept;
}

void ofLog(int level, const std::string& message) {
  if (level < currentLevel || level >= OF_LOG_SILENT) return;
  ofLogEmit(level, message);
}

void ofLogUncollected(int level, const std::string& message) {
  if (level < currentLevel || level >= OF_LOG_SILENT) return;
  printLine(logLine(level, message));
}

void ofLog(int level, const char* format, ...) {
  if (level < currentLevel || level >= OF_LOG_SILENT) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // This first pass only measures. It uses up args, so the second pass needs the copy; a negative
  // size, meaning a format error, ends as an empty text.
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  // The extra byte is for the terminating null, which lands on the string's own terminator.
  if (size > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  ofLogEmit(level, text);
}
