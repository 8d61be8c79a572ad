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

// How image and texture data lay out a pixel: one grey byte, three bytes red green blue,
// or four bytes red green blue alpha.
enum class PixelLayout { Grey, Rgb, Rgba };

#ifndef PI
#define PI 3.14159265358979323846
#endif

// Key codes handed to ofBaseApp::keyPressed: characters as themselves, these keys above
// the character range so that no chord's text can be mistaken for them.
enum ofKey {
  OF_KEY_ESC = 27,
  OF_KEY_LEFT = 356,
  OF_KEY_UP = 357,
  OF_KEY_RIGHT = 358,
  OF_KEY_DOWN = 359,
  OF_KEY_PAGE_UP = 360,
  OF_KEY_PAGE_DOWN = 361,
  OF_KEY_HOME = 362,
  OF_KEY_END = 363
};
