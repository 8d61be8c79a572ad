#pragma once
#include "ofAppBaseWindow.h"
#include "ofBaseApp.h"

extern ofBaseApp* OFSAptr;
extern ofAppBaseWindow* window;

// Records the window and asks it for a w x h window in the given screen mode (the name is
// the kit's: the window paints the draw list, with no OpenGL).
void ofSetupOpenGL(ofAppBaseWindow* windowPtr, int w, int h, int screenMode);
// Records the application, sets up the kit and hands over to the window's main loop.
void ofRunApp(ofBaseApp* app);
// Records the application as the one running (ofRunApp's first step), mouse at 0, 0.
void ofSetAppPtr(ofBaseApp* app);
// The application handed to ofRunApp.
ofBaseApp* ofGetAppPtr();
// Passes the requested frame rate on to the window.
void ofSetFrameRate(int targetRate);
// Width of the last render.
int ofGetWidth();
// Height of the last render, unclamped.
int ofGetHeight();
// The exit handler: closes the media libraries, then ends and deletes the application.
void ofExitCallback();
