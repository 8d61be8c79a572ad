/*
 * Owns a GL context tied to one native window and draws frames through the callbacks it was given.
 * The context is made on first need by makeCurrent, which both renderNow and grabFramebuffer go
 * through, and is dropped when the native surface goes or the window is destroyed. Each drop runs
 * the release callback first, so a later frame can start afresh in a new context.
 */
#include "OpenGLSurfaceWindow.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPlatformSurfaceEvent>

#include "ofLog.h"

OpenGLSurfaceWindow::OpenGLSurfaceWindow(const QSurfaceFormat& format, RenderFunction render,
                                         ReleaseFunction release, QObject* inputReceiver)
    : render(std::move(render)), release(std::move(release)), inputReceiver(inputReceiver) {
  setSurfaceType(QSurface::OpenGLSurface);
  // Keyboard focus stays with the widgets, where the menu shortcuts and the panel live.
  setFlag(Qt::WindowDoesNotAcceptFocus);
  QSurfaceFormat unpaced = format;
  // The tick paces the frames; a swap that also waited for the display would stall it.
  unpaced.setSwapInterval(0);
  setFormat(unpaced);
}

// Done in the body, while the release callback and the native surface still exist.
OpenGLSurfaceWindow::~OpenGLSurfaceWindow() { destroyContext(); }

bool OpenGLSurfaceWindow::createContext() {
  if (contextFailed) return false;
  // A context can only be made current on a window that has its native handle.
  if (handle() == nullptr) create();
  auto made = std::make_unique<QOpenGLContext>();
  made->setFormat(requestedFormat());
  if (!made->create() || !made->makeCurrent(this)) {
    ofLog(OF_LOG_ERROR, "OpenGL view: %s display: cannot create a GL context with %d samples",
          QGuiApplication::platformName().toUtf8().constData(), requestedFormat().samples());
    contextFailed = true;
    return false;
  }
  // Direct: the context must still be there to be made current.
  connect(made.get(), &QOpenGLContext::aboutToBeDestroyed, this,
          [this, dying = made.get()] { releaseResources(dying); }, Qt::DirectConnection);
  // Kept only after it has been made current; on the failure path the local pointer frees it, and
  // context stays null.
  context = std::move(made);
  return true;
}

// Safe twice; runs before the native surface goes, while the context can still be current.
void OpenGLSurfaceWindow::destroyContext() {
  if (context == nullptr) return;
  // The context's destructor emits aboutToBeDestroyed, which runs releaseResources before reset
  // returns.
  context.reset();
}

// The context comes as an argument because the member is already null while reset deletes it. If
// it cannot be made current, release is not called.
void OpenGLSurfaceWindow::releaseResources(QOpenGLContext* dying) {
  if (dying->makeCurrent(this)) {
    release();
    dying->doneCurrent();
  }
}

bool OpenGLSurfaceWindow::makeCurrent() {
  // createContext leaves the new context current, so nothing more is needed.
  if (context == nullptr) return createContext();
  return context->makeCurrent(this);
}

void OpenGLSurfaceWindow::renderFrame() {
  const qreal ratio = devicePixelRatio();
  // At a ratio of 1.5, a window of 640 x 480 gets a viewport of 960 x 720.
  render(width(), height(), qRound(width() * ratio), qRound(height() * ratio));
}

bool OpenGLSurfaceWindow::renderNow() {
  // Exposure is tested first, so a hidden window does not create a context here.
  if (!isExposed() || !makeCurrent()) return false;
  renderFrame();
  context->swapBuffers(this);
  return true;
}

QImage OpenGLSurfaceWindow::grabFramebuffer() {
  if (!makeCurrent()) return QImage();
  renderFrame();
  const qreal ratio = devicePixelRatio();
  // Rounded just as in renderFrame, so the read covers the viewport that was drawn.
  const int w = qRound(width() * ratio);
  const int h = qRound(height() * ratio);
  QImage image(w, h, QImage::Format_RGBA8888);
  QOpenGLFunctions* gl = context->functions();
  gl->glFinish();
  // Four bytes a pixel keep each row a multiple of four, which matches QImage's row padding.
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  // GL counts rows from the bottom.
  return image.mirrored(false, true);
}

QSurfaceFormat OpenGLSurfaceWindow::contextFormat() const {
  return context != nullptr ? context->format() : requestedFormat();
}

void OpenGLSurfaceWindow::exposeEvent(QExposeEvent* event) {
  (void)event;
  renderNow();
}

bool OpenGLSurfaceWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // The receiver's answer is returned and QWindow does not handle the event as well.
      if (inputReceiver != nullptr) return QCoreApplication::sendEvent(inputReceiver, event);
      break;
    case QEvent::PlatformSurface:
      if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        destroyContext();
      break;
    default:
      break;
  }
  return QWindow::event(event);
}
