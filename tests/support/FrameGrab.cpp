/*
 * Drives the Qt event loop from a test and compares what the view shows. All the waits go through
 * runEventsUntil, with conditions that read the engine's tick count or row index. Pictures come
 * either from the view's own rendering or from the screen, and differingPixels compares two of
 * them.
 */
#include "FrameGrab.h"

#include <cstdint>
#include <cstdlib>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "BasicOpenGLView.h"
#include "RunStatistics.h"
#include "testApp.h"

// The condition is asked before any events run, so one that already holds returns at once. It is
// asked again after the time is up, so a change made by the last batch of events still counts.
bool runEventsUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (done()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return done();
}

// A tick is counted as it starts; done() is asked between events, so once the count is
// reached the last tick has run to its end.
bool runTicks(int ticks, int ms) {
  // The target is absolute: with 120 ticks counted and 3 asked for, it waits for 123.
  const std::uint64_t until = RunStatistics::current().ticks + static_cast<std::uint64_t>(ticks);
  return runEventsUntil([until] { return RunStatistics::current().ticks >= until; }, ms);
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
          // Adding the height before the modulo keeps a wrap positive: at height 480, going from
          // row 478 to 2 counts as 4 rows.
          taken += (app.rowIndex - last + app.stripHeight) % app.stripHeight;
          last = app.rowIndex;
        }
        return taken >= rows;
      },
      ms);
}

QImage grabView(BasicOpenGLView& view, QImage::Format format) {
  return view.grabPicture().convertToFormat(format);
}

QImage grabViewOnScreen(BasicOpenGLView& view, QRect* part) {
  QWidget* window = view.window();
  QScreen* screen = window->screen();
  // The X server reads only what lies on the screen.
  const QRect global(view.mapToGlobal(QPoint(0, 0)), view.size());
  const QRect shown = global & screen->geometry();
  // Moves the visible part into the view's own coordinates. A 640 wide view starting 100 pixels
  // left of a screen at 0 gives x 100 and width 540.
  const QRect inView = shown.translated(-global.topLeft());
  // Set before the empty test, so the caller gets the part even when the image is null.
  if (part != nullptr) *part = inView;
  if (shown.isEmpty()) return QImage();
  const QPoint inWindow = view.mapTo(window, inView.topLeft());
  const QPixmap shot = screen->grabWindow(window->winId(), inWindow.x(), inWindow.y(),
                                          inView.width(), inView.height());
  return shot.toImage().convertToFormat(QImage::Format_RGB32);
}

QImage grabWidgetOnScreen(QWidget& widget) {
  QWidget* window = widget.window();
  const QPoint at = widget.mapTo(window, QPoint(0, 0));
  return window->screen()
      ->grabWindow(window->winId(), at.x(), at.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

namespace {

bool differ(QRgb p, QRgb q, int tolerance) {
  return std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
         std::abs(qBlue(p) - qBlue(q)) > tolerance;
}

}  // namespace

int differingPixels(const QImage& a, const QImage& b, QPoint* first, int tolerance) {
  // Pixels cannot be paired here, so the areas of both images are added and *first is left alone.
  if (a.size() != b.size()) return a.width() * a.height() + b.width() * b.height();
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  // The scan goes row by row, so *first is the topmost difference, and the leftmost in that row.
  // The counter rises only for pixels that differ.
  int count = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int column = 0; column < x.width(); ++column)
      if (differ(x.pixel(column, row), y.pixel(column, row), tolerance) && count++ == 0 &&
          first != nullptr)
        *first = QPoint(column, row);
  return count;
}
