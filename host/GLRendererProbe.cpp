#include "GLRendererProbe.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QString>
#include <QtGui/qguiapplication_platform.h>
#include <cstring>

// Xlib's macros (None, Bool, Status...) clash with Qt's names: included after Qt.
#include <GL/glx.h>
#include <GL/glxext.h>

namespace {

using RendererStringQuery = const char* (*)(Display*, int screen, int renderer, int attribute);

// Mesa names a screen's renderer without a context (GLX_MESA_query_renderer), so no
// throw-away context has to be made, and leave its driver memory behind, just to ask.
std::string rendererNameWithoutContext() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                 : nullptr;
  Display* display = x11 != nullptr ? x11->display() : nullptr;
  if (display == nullptr) return std::string();
  const int screen = DefaultScreen(display);
  const char* extensions = glXQueryExtensionsString(display, screen);
  if (extensions == nullptr || std::strstr(extensions, "GLX_MESA_query_renderer") == nullptr)
    return std::string();
  const auto query = reinterpret_cast<RendererStringQuery>(glXGetProcAddressARB(
      reinterpret_cast<const GLubyte*>("glXQueryRendererStringMESA")));
  const char* name = query != nullptr ? query(display, screen, 0, GLX_RENDERER_DEVICE_ID_MESA)
                                      : nullptr;
  return name != nullptr ? name : std::string();
}

std::string rendererNameFromAContext() {
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext context;
  if (!context.create() || !context.makeCurrent(&surface)) return std::string();
  const GLubyte* renderer = context.functions()->glGetString(GL_RENDERER);
  std::string result = renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "";
  context.doneCurrent();
  return result;
}

}  // namespace

bool isSoftwareRendererName(const std::string& renderer) {
  const QString name = QString::fromStdString(renderer);
  for (const char* software : {"llvmpipe", "softpipe", "swrast"})
    if (name.contains(QLatin1String(software), Qt::CaseInsensitive)) return true;
  return false;
}

std::string defaultGLRendererName() {
  // The renderer cannot change during a run: ask once.
  static const std::string name = [] {
    const std::string asked = rendererNameWithoutContext();
    return asked.empty() ? rendererNameFromAContext() : asked;
  }();
  return name;
}

bool softwareRendererInUse() { return isSoftwareRendererName(defaultGLRendererName()); }
