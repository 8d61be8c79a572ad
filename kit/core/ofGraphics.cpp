#include <GL/glew.h>
#include <GL/glu.h>

#include "ofGraphics.h"

#include <cmath>

#include "ofAppRunner.h"

namespace {

// The drawing state that the kit's free drawing calls set and read: one per process,
// like the GL context they draw into.
bool clearBackgroundEachFrame = true;
float backgroundColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};

void setCurrentColor(int r, int g, int b) {
  glColor4f(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
            static_cast<float>(b) / 255.0f, 1.0f);
}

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

void ofSetColor(int hexColor) {
  setCurrentColor((hexColor >> 16) & 0xFF, (hexColor >> 8) & 0xFF, hexColor & 0xFF);
}

void ofSetColor(int r, int g, int b) { setCurrentColor(r, g, b); }

void ofRect(float x, float y, float w, float h) {
  glBegin(GL_QUADS);
  glVertex2f(x, y);
  glVertex2f(x + w, y);
  glVertex2f(x + w, y + h);
  glVertex2f(x, y + h);
  glEnd();
}

void ofSetupScreen() {
  const int w = ofGetWidth();
  const int h = ofGetHeight();
  const float halfFov = 0.5235988f;  // pi / 6
  const float halfH = 0.5f * static_cast<float>(h);
  const float dist = halfH / std::tan(halfFov);
  const float aspect = static_cast<float>(w) / static_cast<float>(h);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(60.0, aspect, dist / 10.0f, dist * 10.0f);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  gluLookAt(w / 2.0, halfH, dist, w / 2.0, halfH, 0.0, 0.0, 1.0, 0.0);
  glScalef(1.0f, -1.0f, 1.0f);
  glTranslatef(0.0f, static_cast<float>(-h), 0.0f);
}
