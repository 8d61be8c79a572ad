#include <GL/glew.h>
#include <GL/glu.h>
#include <GL/glx.h>

#include "ofTexture.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ofLog.h"

namespace {

using CurrentContextQuery = void* (*)();

// Qt may run GL through EGL rather than GLX; libEGL is then already loaded, so no link is needed.
void* currentEglContext() {
  static CurrentContextQuery query = nullptr;
  if (query == nullptr) {
    query = reinterpret_cast<CurrentContextQuery>(dlsym(RTLD_DEFAULT, "eglGetCurrentContext"));
  }
  return query != nullptr ? query() : nullptr;
}

// The native context current on this thread, null when none is.
void* currentContext() {
  void* glx = glXGetCurrentContext();
  return glx != nullptr ? glx : currentEglContext();
}

// GLEW's extension flags are those of the context it was started in; GL contexts are
// process-wide, and so is this record of the last one it started in.
void* glewContext = nullptr;

// GLEW needs a current context, so it starts with the first texture of each context
// rather than with the program.
void startGlewForCurrentContext() {
  void* context = currentContext();
  if (context == glewContext) return;
  glewContext = context;
  // Textures need GL 1.1 and one extension flag; the experimental mode's look-up of every
  // entry point GLEW knows only makes the driver build stubs for the unknown ones.
  glewExperimental = GL_FALSE;
  const GLenum result = glewInit();
  if (result != GLEW_OK) {
    ofLog(OF_LOG_ERROR, "ofTexture: could not start GLEW: %s",
          reinterpret_cast<const char*>(glewGetErrorString(result)));
  }
}

int nextPowerOfTwo(int n) {
  int power = 1;
  while (power < n) power *= 2;
  return power;
}

// The pixel format that goes with an internal format given as GL_RGB, GL_RGBA or GL_LUMINANCE.
GLenum pixelFormatOf(int internalGlDataType) {
  switch (internalGlDataType) {
    case GL_RGBA: return GL_RGBA;
    case GL_LUMINANCE: return GL_LUMINANCE;
    default: return GL_RGB;
  }
}

// True when the quad from (x, y) to (x + w, y + h) lands on exactly w x h framebuffer
// pixels, its corners on pixel edges: texel for pixel (not so when scaled, or on a HiDPI
// screen, where one unit of the 2-D screen is several pixels).
bool landsTexelForPixel(float x, float y, float w, float h) {
  GLdouble modelview[16], projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLdouble x0, y0, z0, x1, y1, z1;
  if (gluProject(x, y, 0.0, modelview, projection, viewport, &x0, &y0, &z0) != GL_TRUE ||
      gluProject(x + w, y + h, 0.0, modelview, projection, viewport, &x1, &y1, &z1) != GL_TRUE) {
    return false;
  }
  const auto near = [](double a, double b) { return std::fabs(a - b) < 0.01; };
  return near(std::fabs(x1 - x0), w) && near(std::fabs(y1 - y0), h) &&
         near(x0, std::round(x0)) && near(y0, std::round(y0));
}

}  // namespace

struct ofTexture::Data {
  GLuint id = 0;
  // The context the name belongs to; only there can it be drawn or deleted.
  void* context = nullptr;
  GLenum target = GL_TEXTURE_2D;
  int width = 0;
  int height = 0;
  // Texture coordinates of the image's left, right, top and bottom edges.
  float s0 = 0.0f, s1 = 0.0f, t0 = 0.0f, t1 = 0.0f;

  void setCoordinates(float left, float right, float top, float bottom) {
    s0 = left;
    s1 = right;
    t0 = top;
    t1 = bottom;
  }
};

namespace {

// Every texture that exists: a context going away takes their names with it, and
// ofReleaseTextures must reach them all.
std::vector<ofTexture*>& liveTextures() {
  static std::vector<ofTexture*> textures;
  return textures;
}

}  // namespace

ofTexture::ofTexture() : data(new Data) { liveTextures().push_back(this); }

ofTexture::~ofTexture() {
  clear();
  auto& textures = liveTextures();
  textures.erase(std::remove(textures.begin(), textures.end(), this), textures.end());
}

bool ofTexture::bAllocated() const { return data->id != 0; }

void ofTexture::allocate(int w, int h, int internalGlDataType) {
  clear();
  if (w <= 0 || h <= 0 || !ofGLContextIsCurrent()) return;
  startGlewForCurrentContext();
  Data& d = *data;
  d.context = currentContext();
  d.width = w;
  d.height = h;
  int textureWidth = w;
  int textureHeight = h;
  if (GLEW_ARB_texture_rectangle) {
    d.target = GL_TEXTURE_RECTANGLE_ARB;
    d.setCoordinates(0.0f, static_cast<float>(w), 0.0f, static_cast<float>(h));
  } else {
    // The image sits top left in a power-of-two texture; staying a texel inside keeps the
    // unused texels out of the filtering.
    d.target = GL_TEXTURE_2D;
    textureWidth = nextPowerOfTwo(w);
    textureHeight = nextPowerOfTwo(h);
    const float texelW = 1.0f / static_cast<float>(textureWidth);
    const float texelH = 1.0f / static_cast<float>(textureHeight);
    d.setCoordinates(texelW, static_cast<float>(w) * texelW - texelW, texelH,
                     static_cast<float>(h) * texelH - texelH);
  }
  glGenTextures(1, &d.id);
  glBindTexture(d.target, d.id);
  glTexParameteri(d.target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(d.target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(d.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(d.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(d.target, 0, internalGlDataType, textureWidth, textureHeight, 0,
               pixelFormatOf(internalGlDataType), GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(d.target, 0);
}

void ofTexture::loadData(const unsigned char* pixels, int w, int h, int glDataType) {
  loadRows(pixels, w, 0, h, glDataType);
}

void ofTexture::loadRows(const unsigned char* pixels, int w, int firstRow, int rowCount,
                         int glDataType) {
  const Data& d = *data;
  if (d.id == 0 || pixels == nullptr || d.context != currentContext()) return;
  if (w > d.width || firstRow < 0 || rowCount < 0 || firstRow + rowCount > d.height) {
    ofLog(OF_LOG_ERROR, "ofTexture: cannot load rows %d to %d of %d pixels into a %d x %d texture",
          firstRow, firstRow + rowCount - 1, w, d.width, d.height);
    return;
  }
  if (rowCount == 0) return;
  GLint savedAlignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
  // Rows are packed: a row of 13 grey pixels is 13 bytes, not 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(d.target, d.id);
  glTexSubImage2D(d.target, 0, 0, firstRow, w, rowCount, static_cast<GLenum>(glDataType),
                  GL_UNSIGNED_BYTE, pixels);
  glBindTexture(d.target, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);
}

void ofTexture::draw(float x, float y, float w, float h) {
  const Data& d = *data;
  if (d.id == 0 || d.context != currentContext()) return;
  glEnable(d.target);
  glBindTexture(d.target, d.id);
  // Texel for pixel, nearest sampling draws the very picture that linear does, at a
  // fraction of the cost on a software renderer; anything scaled keeps linear filtering.
  const bool texelForPixel = d.target == GL_TEXTURE_RECTANGLE_ARB && w == d.width &&
                             h == d.height && landsTexelForPixel(x, y, w, h);
  const GLint filter = texelForPixel ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(d.target, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(d.target, GL_TEXTURE_MAG_FILTER, filter);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBegin(GL_QUADS);
  glTexCoord2f(d.s0, d.t0);
  glVertex2f(x, y);
  glTexCoord2f(d.s1, d.t0);
  glVertex2f(x + w, y);
  glTexCoord2f(d.s1, d.t1);
  glVertex2f(x + w, y + h);
  glTexCoord2f(d.s0, d.t1);
  glVertex2f(x, y + h);
  glEnd();
  glBindTexture(d.target, 0);
  glDisable(d.target);
}

void ofTexture::clear() {
  // Only in its own context can the name be deleted; elsewhere it is forgotten (its
  // context may be gone, taking the name along).
  if (data->id != 0 && data->context == currentContext()) glDeleteTextures(1, &data->id);
  data->id = 0;
  data->context = nullptr;
}

void ofReleaseTextures() {
  void* context = currentContext();
  if (context == nullptr) return;
  for (ofTexture* texture : liveTextures())
    if (texture->data->context == context) texture->clear();
  // A context made later at the same address has not seen GLEW yet.
  if (glewContext == context) glewContext = nullptr;
}

bool ofGLContextIsCurrent() { return currentContext() != nullptr; }
