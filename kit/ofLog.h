#pragma once
#include <string>

#include "ofConstants.h"

// Prints a printf-style message on standard output when level is at or above the threshold.
void ofLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints a plain message on standard output when level is at or above the threshold.
void ofLog(int level, const std::string& message);
// Sets the threshold; messages below it are dropped (warning by default).
void ofSetLogLevel(int level);
// The current threshold.
int ofGetLogLevel();
// The line prefix of a level, such as "OF_ERROR: ".
const char* ofLogPrefix(int level);
