#pragma once
#include <QImage>
#include <QSurfaceFormat>
#include <QWindow>
#include <functional>
#include <memory>

class QOpenGLContext;

// A native window with a GL context of its own: frames are drawn and swapped straight
// onto it, never through a widget backing store. Mouse, wheel and key events that reach
// it are handed on to an input receiver.
class OpenGLSurfaceWindow : public QWindow {
  Q_OBJECT
public:
  // Draws one frame: size in logical pixels, viewport in device pixels.
  using RenderFunction = std::function<void(int w, int h, int deviceW, int deviceH)>;
  // Runs with a context current just before that context is destroyed (with the native
  // surface, or the window): what was made in it is freed there and made again in the
  // next one. May run more than once.
  using ReleaseFunction = std::function<void()>;

  OpenGLSurfaceWindow(const QSurfaceFormat& format, RenderFunction render,
                      ReleaseFunction release, QObject* inputReceiver);
  ~OpenGLSurfaceWindow() override;

  // Makes the context current, creating it the first time; false
  // when no context can be had.
  bool makeCurrent();
  // Renders and swaps at once while the window is on screen; true when a frame was shown.
  bool renderNow();
  // Renders a frame without showing it and reads it back in device pixels.
  QImage grabFramebuffer();
  // The format the context really got; the requested one until the context exists.
  QSurfaceFormat contextFormat() const;

protected:
  bool event(QEvent* event) override;
  void exposeEvent(QExposeEvent* event) override;

private:
  bool createContext();
  void destroyContext();
  void releaseResources(QOpenGLContext* dying);
  void renderFrame();

  RenderFunction render;
  ReleaseFunction release;
  QObject* inputReceiver;
  std::unique_ptr<QOpenGLContext> context;
  // Set once creation failed, so the error is told once and not on every tick.
  bool contextFailed = false;
};
