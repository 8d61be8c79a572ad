#pragma once
#include <string>

#include "ofConstants.h"

// Prints a printf-style message on standard output when level is at or above the threshold.
void ofLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints a plain message on standard output when level is at or above the threshold.
void ofLog(int level, const std::string& message);
// As ofLog, but printed at once even when this thread has a collector: for lines that are
// not this thread's own work, such as a library's warnings, which may come from any thread.
void ofLogUncollected(int level, const std::string& message);
// Sets the threshold; messages below it are dropped (warning by default).
void ofSetLogLevel(int level);
// The current threshold.
int ofGetLogLevel();
// The line prefix of a level, such as "OF_ERROR: ".
const char* ofLogPrefix(int level);

// While one is alive, the log lines of the thread that made it are kept in it instead of
// printed, so a worker's lines can be printed later by the thread that reports its result.
class ofLogCollector {
public:
  ofLogCollector();
  ~ofLogCollector();
  ofLogCollector(const ofLogCollector&) = delete;
  ofLogCollector& operator=(const ofLogCollector&) = delete;
  // The lines kept so far, each with its prefix and line end; the collector starts empty again.
  std::string take();

private:
  friend void ofLogEmit(int level, const std::string& text);
  std::string lines;
  ofLogCollector* outer;
};
