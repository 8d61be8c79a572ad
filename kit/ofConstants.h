#pragma once
// Shared constants of the kit.

enum ofLogLevel {
  OF_LOG_VERBOSE = 0,
  OF_LOG_NOTICE = 1,
  OF_LOG_WARNING = 2,
  OF_LOG_ERROR = 3,
  OF_LOG_FATAL_ERROR = 4,
  OF_LOG_SILENT = 5
};

// Screen modes handed to ofSetupOpenGL.
#define OF_WINDOW 0
#define OF_FULLSCREEN 1

// Image types of ofImage::setFromPixels.
#define OF_IMAGE_GRAYSCALE 0
#define OF_IMAGE_COLOR 1
#define OF_IMAGE_COLOR_ALPHA 2

#ifndef PI
#define PI 3.14159265358979323846
#endif
