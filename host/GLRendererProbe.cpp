#include "GLRendererProbe.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QString>

bool isSoftwareRendererName(const std::string& renderer) {
  const QString name = QString::fromStdString(renderer);
  for (const char* software : {"llvmpipe", "softpipe", "swrast"})
    if (name.contains(QLatin1String(software), Qt::CaseInsensitive)) return true;
  return false;
}

std::string defaultGLRendererName() {
  // The renderer cannot change during a run and a probe costs a context: ask once.
  static const std::string name = [] {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) return std::string();
    const GLubyte* renderer = context.functions()->glGetString(GL_RENDERER);
    std::string result = renderer != nullptr ? reinterpret_cast<const char*>(renderer) : "";
    context.doneCurrent();
    return result;
  }();
  return name;
}

bool softwareRendererInUse() { return isSoftwareRendererName(defaultGLRendererName()); }
