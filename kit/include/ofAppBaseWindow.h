/*
 * Gives the kit one set of virtual calls to drive a window through, so a concrete window overrides
 * just those it supports.
 */
#pragma once
#include <string>

#include "ofPoint.h"

class ofBaseApp;

// The window interface the runner talks to; every default does nothing or returns zero.
class ofAppBaseWindow {
public:
  ofAppBaseWindow() {}
  // Virtual so that deleting a concrete window through this base type runs its own destructor too.
  virtual ~ofAppBaseWindow() {}

  virtual void setupOpenGL(int w, int h, int screenMode) {
    (void)w;
    (void)h;
    (void)screenMode;
  }
  virtual void initializeWindow() {}
  // Returns at once unless overridden: no loop runs and appPtr is never called.
  virtual void runAppViaInfiniteLoop(ofBaseApp* appPtr) { (void)appPtr; }

  virtual void hideCursor() {}
  virtual void showCursor() {}

  virtual void setWindowPosition(int x, int y) {
    (void)x;
    (void)y;
  }
  virtual void setWindowShape(int w, int h) {
    (void)w;
    (void)h;
  }

  virtual int getFrameNum() { return 0; }
  // Zero unless overridden, so check it before dividing by it to get a frame's duration.
  virtual float getFrameRate() { return 0; }
  virtual double getLastFrameTime() { return 0.0; }

  // ofPoint() is (0, 0, 0) through its default arguments.
  virtual ofPoint getWindowPosition() { return ofPoint(); }
  virtual ofPoint getWindowSize() { return ofPoint(); }
  virtual ofPoint getScreenSize() { return ofPoint(); }

  virtual void setFrameRate(float targetRate) { (void)targetRate; }
  virtual void setWindowTitle(std::string title) { (void)title; }

  virtual int getWindowMode() { return 0; }

  virtual void setFullscreen(bool fullscreen) { (void)fullscreen; }
  virtual void toggleFullscreen() {}

  virtual void enableSetupScreen() {}
  virtual void disableSetupScreen() {}
};
