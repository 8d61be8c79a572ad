#pragma once
#include <functional>
#include <string>

#include "ofAppBaseWindow.h"

class ofBaseApp;
class ofAppCocoaWindow;

// The application as the host sees it; set by runAppViaInfiniteLoop.
extern ofBaseApp* OFSAptrForCocoa;
// The window adaptor as the view sees it; set by runAppViaInfiniteLoop.
extern ofAppCocoaWindow* ofWindowPtr;

// The kit's window for the Qt host: records window requests for the view, renders frames
// and hands input to the application.
class ofAppCocoaWindow : public ofAppBaseWindow {
public:
  ofAppCocoaWindow();
  ~ofAppCocoaWindow() override;

  void setupOpenGL(int w, int h, int screenMode) override;
  void initializeWindow() override;
  // Starts the application (see startApp), then hands over to the main loop.
  void runAppViaInfiniteLoop(ofBaseApp* appPtr) override;
  // Records the application for the view and for input and runs its setup; returns.
  void startApp(ofBaseApp* appPtr);
  // The never-returning loop runAppViaInfiniteLoop ends in; the host gives it, so the
  // adaptor depends on no part of the host.
  void setMainLoop(std::function<void()> loop);

  void hideCursor() override;
  void showCursor() override;

  void setWindowPosition(int x, int y) override;
  void setWindowShape(int w, int h) override;
  // The part of the requested shape, from its top-left corner, that the picture needs (the
  // strip and its margin): below and right of it lies only background, which the view
  // leaves off on a screen too small for the whole. Zero: the whole shape. Raises no flag;
  // the view reads it whenever it fits the window.
  void setNeededShape(int w, int h);

  int getFrameNum() override;
  float getFrameRate() override;

  ofPoint getWindowPosition() override;
  ofPoint getWindowSize() override;
  ofPoint getScreenSize() override;

  void setFrameRate(float targetRate) override;
  void setWindowTitle(std::string newTitle) override;

  int getWindowMode() override;

  // Full-screen requests, like the others applied by the view's next tick; the menu's
  // full-screen item comes here too, so windowMode is the one record of the mode.
  void setFullscreen(bool fullscreen) override;
  void toggleFullscreen() override;

  void enableSetupScreen() override;
  void disableSetupScreen() override;

  // Records the multisampling wish (bUseFSAA); the view paints without OpenGL and has no
  // pixel format to choose, so nothing reads it.
  virtual void setUseFSAA(bool useFSAA);
  // Key from the view: Escape ends the process, anything else goes to the application.
  virtual void keyPressed(int key);
  // Mouse positions from the view, in its logical pixels with the origin at its top-left
  // corner and y down, as the application takes them.
  virtual void mousePressed(float x, float y, int button);
  virtual void mouseMoved(float x, float y);
  virtual void mouseDragged(float x, float y, int button);
  virtual void mouseReleased(int button);

  // Runs the application's update; called by the view once per tick.
  void update();
  // Renders one frame of w x h into the kit's draw list (ofDrawList): clearing, screen
  // set-up, the application's draw, frame counting. The view paints the list.
  void render(int w, int h);

  // The smoothed rate after a frame that took dt seconds (unchanged when dt is not positive).
  static float smoothFrameRate(float rate, float dt);

  std::string title;
  bool bUseFSAA;
  int viewWidth;
  int viewHeight;
  bool bShapeChanged;
  bool bPositionChanged;
  bool bTitleChanged;
  int requestedWidth;
  int requestedHeight;
  int neededWidth;
  int neededHeight;
  int requestedX;
  int requestedY;
  int windowMode;
  bool bModeChanged;
  float prevFrameTime;
  int frameNum;
  bool bSetupScreen;
  float frameRate;

private:
  std::function<void()> mainLoop;
  // Hands a view position to the application as integers and then stores it.
  void forwardMouse(float x, float y, const std::function<void(int, int)>& callback);
};
