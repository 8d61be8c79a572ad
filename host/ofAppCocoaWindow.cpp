/*
 * Keeps window requests as plain fields with change flags, and turns each tick and input event
 * into calls on the application. Setters touch no real window: they store a value and raise a flag
 * for the view to pick up. startApp must come first, because update, render and the input handlers
 * go through the global application pointer without a null check. render then records a frame into
 * the shared draw list and updates the size, frame count and rate that the getters report.
 */
#include "ofAppCocoaWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "DrawList.h"
#include "ofBaseApp.h"
#include "ofConstants.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofUtils.h"

ofBaseApp* OFSAptrForCocoa = nullptr;
ofAppCocoaWindow* ofWindowPtr = nullptr;

// bTitleChanged starts true, so the default title counts as a pending request; frameRate starts at
// 60 to seed the running average.
ofAppCocoaWindow::ofAppCocoaWindow()
    : title("Marbel Rowdrift"),
      bUseFSAA(false),
      viewWidth(0),
      viewHeight(0),
      bShapeChanged(false),
      bPositionChanged(false),
      bTitleChanged(true),
      requestedWidth(0),
      requestedHeight(0),
      neededWidth(0),
      neededHeight(0),
      requestedX(0),
      requestedY(0),
      windowMode(0),
      bModeChanged(false),
      prevFrameTime(0.0f),
      frameNum(0),
      bSetupScreen(false),
      frameRate(60.0f) {
  std::puts("ofAppCocoaWindow::ofAppCocoaWindow()");
}

ofAppCocoaWindow::~ofAppCocoaWindow() {}

void ofAppCocoaWindow::setupOpenGL(int w, int h, int screenMode) {
  std::puts("ofAppCocoaWindow::setupOpenGL()");
  windowMode = screenMode;
  // Mode 0 raises no flag, so a windowed start asks for no mode change.
  if (screenMode != 0) bModeChanged = true;
  requestedWidth = w;
  requestedHeight = h;
  viewWidth = 0;
  viewHeight = 0;
}

void ofAppCocoaWindow::initializeWindow() {}

void ofAppCocoaWindow::runAppViaInfiniteLoop(ofBaseApp* appPtr) {
  std::puts("ofAppCocoaWindow::runAppViaInfiniteLoop()");
  std::fflush(stdout);
  // The application's setup runs before the loop is checked, so a missing loop ends the process
  // only after setup has finished.
  startApp(appPtr);
  if (!mainLoop) {
    ofLog(OF_LOG_ERROR, "window adaptor: main loop: none was given");
    std::exit(1);
  }
  mainLoop();
}

void ofAppCocoaWindow::startApp(ofBaseApp* appPtr) {
  // Both globals are set before setup runs, so code called from there can already reach the window
  // and the application.
  ofWindowPtr = this;
  OFSAptrForCocoa = appPtr;
  OFSAptrForCocoa->mouseX = 0;
  OFSAptrForCocoa->mouseY = 0;
  OFSAptrForCocoa->setup();
}

// Must be called before runAppViaInfiniteLoop, which exits with status 1 when the loop is empty.
void ofAppCocoaWindow::setMainLoop(std::function<void()> loop) { mainLoop = std::move(loop); }

void ofAppCocoaWindow::hideCursor() {}
void ofAppCocoaWindow::showCursor() {}

void ofAppCocoaWindow::setWindowPosition(int x, int y) {
  requestedX = x;
  requestedY = y;
  // Two requests made before the view looks leave only the second.
  bPositionChanged = true;
}

void ofAppCocoaWindow::setWindowShape(int w, int h) {
  requestedWidth = w;
  requestedHeight = h;
  bShapeChanged = true;
}

void ofAppCocoaWindow::setNeededShape(int w, int h) {
  neededWidth = w;
  neededHeight = h;
}

int ofAppCocoaWindow::getFrameNum() { return frameNum; }

float ofAppCocoaWindow::getFrameRate() { return frameRate; }

// Nothing keeps the window's position for the adaptor; report the last request.
ofPoint ofAppCocoaWindow::getWindowPosition() {
  return ofPoint(static_cast<float>(requestedX), static_cast<float>(requestedY), 0.0f);
}

ofPoint ofAppCocoaWindow::getWindowSize() {
  // This is the size of the last frame rendered, not the requested one, and 0 x 0 before the
  // first.
  return ofPoint(static_cast<float>(viewWidth), static_cast<float>(viewHeight), 0.0f);
}

ofPoint ofAppCocoaWindow::getScreenSize() { return ofPoint(0.0f, 0.0f, 0.0f); }

void ofAppCocoaWindow::setFrameRate(float targetRate) { (void)targetRate; }

void ofAppCocoaWindow::setWindowTitle(std::string newTitle) {
  title = newTitle;
  bTitleChanged = true;
}

int ofAppCocoaWindow::getWindowMode() { return windowMode; }

void ofAppCocoaWindow::setFullscreen(bool fullscreen) {
  windowMode = fullscreen ? 1 : 0;
  bModeChanged = true;
}

// Any mode other than 1 turns into full screen.
void ofAppCocoaWindow::toggleFullscreen() { setFullscreen(windowMode != 1); }

void ofAppCocoaWindow::enableSetupScreen() { bSetupScreen = true; }

void ofAppCocoaWindow::disableSetupScreen() { bSetupScreen = false; }

void ofAppCocoaWindow::setUseFSAA(bool useFSAA) { bUseFSAA = useFSAA; }

void ofAppCocoaWindow::update() { OFSAptrForCocoa->update(); }

float ofAppCocoaWindow::smoothFrameRate(float rate, float dt) {
  // A moving average that damps single slow frames: at rate 60 a frame of 0.05 s (20 per second)
  // gives 54 + 2 = 56.
  if (dt > 0.0f) rate = 0.9f * rate + 0.1f * (1.0f / dt);
  return rate;
}

namespace {

// The kit's background colour as 0xRRGGBB.
int backgroundColor() {
  const float* bg = ofBgColorPtr();
  int rgb = 0;
  // Red is shifted in first and ends up highest: 1.0, 0.5, 0.0 become 255, 128, 0, that is
  // 0xFF8000.
  for (int i = 0; i < 3; ++i)
    rgb = (rgb << 8) | static_cast<int>(std::lround(std::clamp(bg[i], 0.0f, 1.0f) * 255.0f));
  return rgb;
}

}  // namespace

void ofAppCocoaWindow::render(int w, int h) {
  // Stored before the draw, so the application can ask for the current size while drawing.
  viewWidth = w;
  viewHeight = h;

  // The frame is recorded, not painted: the view paints the list where it changed.
  DrawList& list = ofDrawList();
  list.reset();
  // The first frames are cleared whatever the flag says, so no garbage ever shows.
  if (ofbClearBg() || frameNum <= 2) list.add(DrawOp::clear(backgroundColor()));
  // An extra screen set-up when asked for, then the one every frame has; both leave the
  // draw list's coordinates, the view's logical pixels, as they are.
  if (bSetupScreen) ofSetupScreen();
  ofSetupScreen();

  OFSAptrForCocoa->draw();

  const float t = ofGetElapsedTimef();
  // The interval runs from the end of one draw to the end of the next; for the first frame it
  // counts from time zero.
  frameRate = smoothFrameRate(frameRate, t - prevFrameTime);
  prevFrameTime = t;
  // Counted after the draw, so the first frame is number 0 and the forced clearing above covers
  // frames 0, 1 and 2.
  frameNum += 1;
}

// During the application's callback mouseX and mouseY still hold the previous position.
void ofAppCocoaWindow::forwardMouse(float x, float y,
                                    const std::function<void(int, int)>& callback) {
  // The cast drops the fraction towards zero: 12.9 becomes 12, and -0.5 becomes 0.
  const int xi = static_cast<int>(x);
  const int yi = static_cast<int>(y);
  callback(xi, yi);
  OFSAptrForCocoa->mouseX = xi;
  OFSAptrForCocoa->mouseY = yi;
}

void ofAppCocoaWindow::mousePressed(float x, float y, int button) {
  forwardMouse(x, y, [button](int xi, int yi) { OFSAptrForCocoa->mousePressed(xi, yi, button); });
}

void ofAppCocoaWindow::mouseDragged(float x, float y, int button) {
  forwardMouse(x, y, [button](int xi, int yi) { OFSAptrForCocoa->mouseDragged(xi, yi, button); });
}

void ofAppCocoaWindow::mouseMoved(float x, float y) {
  forwardMouse(x, y, [](int xi, int yi) { OFSAptrForCocoa->mouseMoved(xi, yi); });
}

void ofAppCocoaWindow::mouseReleased(int button) {
  // A release brings no position, so the one stored by the last forwardMouse call is used.
  OFSAptrForCocoa->mouseReleased(OFSAptrForCocoa->mouseX, OFSAptrForCocoa->mouseY, button);
}

void ofAppCocoaWindow::keyPressed(int key) {
  if (key == OF_KEY_ESC) std::exit(0);
  OFSAptrForCocoa->keyPressed(key);
}
