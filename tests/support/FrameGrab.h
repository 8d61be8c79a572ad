#pragma once
#include <QImage>
#include <QRect>
#include <functional>

class BasicOpenGLView;
class QWidget;
class testApp;

// Runs the event loop until done() holds or ms milliseconds pass; done()'s last answer.
bool runEventsUntil(const std::function<bool()>& done, int ms = 10000);
// Runs the event loop until the view has ticked (updated and rendered) ticks more times, or
// ms milliseconds pass; whether it did. For what a tick does, or must leave undone.
bool runTicks(int ticks, int ms = 10000);
// Runs the event loop for ms milliseconds. Only where a span of time is what is measured (a
// rate): to wait for something, runEventsUntil or runTicks.
void runEventsFor(int ms);
// Runs the event loop until the engine has taken rows more camera frames since the call
// (false after ms milliseconds).
bool waitForNewFrames(const testApp& app, int rows = 1, int ms = 10000);
// The view's picture as the next render draws it, without a tick in between, in format.
QImage grabView(BasicOpenGLView& view, QImage::Format format);
// What the X server shows of the view now, in device pixels (RGB32), as far as it lies on
// the screen; *part (when given) is that part in the view's logical pixels. Other windows
// over it show too: run such tests alone.
QImage grabViewOnScreen(BasicOpenGLView& view, QRect* part = nullptr);
// What the X server shows of a widget now (RGB32), wholly on its screen. Other windows over
// it show too.
QImage grabWidgetOnScreen(QWidget& widget);
// The number of pixels that differ between two images of one size (every pixel when the
// sizes differ), by more than tolerance levels in a channel; *first (when given) is where the
// first difference is.
int differingPixels(const QImage& a, const QImage& b, QPoint* first = nullptr, int tolerance = 0);
