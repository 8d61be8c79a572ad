#include "ofGraphics.h"

#include <algorithm>

#include "DrawList.h"

namespace {

// The drawing state that the kit's free drawing calls set and read: one per process,
// like the draw list they record into.
bool clearBackgroundEachFrame = true;
float backgroundColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
int currentColor = 0xFFFFFF;

int clampedComponent(int value) { return std::clamp(value, 0, 255); }

}  // namespace

void ofBackground(int r, int g, int b) {
  backgroundColor[0] = static_cast<float>(r) / 255.0f;
  backgroundColor[1] = static_cast<float>(g) / 255.0f;
  backgroundColor[2] = static_cast<float>(b) / 255.0f;
  backgroundColor[3] = 1.0f;
}

void ofSetBackgroundAuto(bool automatic) { clearBackgroundEachFrame = automatic; }

bool ofbClearBg() { return clearBackgroundEachFrame; }

float* ofBgColorPtr() { return backgroundColor; }

void ofSetColor(int hexColor) { currentColor = hexColor & 0xFFFFFF; }

void ofSetColor(int r, int g, int b) {
  currentColor = (clampedComponent(r) << 16) | (clampedComponent(g) << 8) | clampedComponent(b);
}

int ofGetColor() { return currentColor; }

void ofRect(float x, float y, float w, float h) {
  ofDrawList().add(DrawOp::fill(x, y, w, h, currentColor));
}

// The view paints the draw list in its own logical pixels, which are already this screen:
// nothing to set up.
void ofSetupScreen() {}
