#include "FrameGrab.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "BasicOpenGLView.h"
#include "testApp.h"

bool runEventsUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

void runEventsFor(int ms) {
  runEventsUntil([] { return false; }, ms);
}

// Counted from each change of rowIndex, which wraps at the strip's height.
bool waitForNewFrames(const testApp& app, int rows, int ms) {
  int last = app.rowIndex;
  int taken = 0;
  return runEventsUntil(
      [&] {
        if (app.rowIndex != last) {
          taken += (app.rowIndex - last + app.stripHeight) % app.stripHeight;
          last = app.rowIndex;
        }
        return taken >= rows;
      },
      ms);
}

QImage grabView(BasicOpenGLView& view, QImage::Format format) {
  return view.grabFramebuffer().convertToFormat(format);
}
