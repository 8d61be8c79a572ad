/*
 * Turns the X server's notice that a widget's window was destroyed into one Qt signal. The object
 * joins the application's native event filters when built and leaves them when destroyed; raw
 * events pass through it and are never swallowed.
 */
#include "DestroyedWindowWatcher.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QWidget>

DestroyedWindowWatcher::DestroyedWindowWatcher(QWidget* watched, QObject* parent)
    : QObject(parent), widget(watched) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

DestroyedWindowWatcher::~DestroyedWindowWatcher() {
  if (QCoreApplication::instance() != nullptr)
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool DestroyedWindowWatcher::nativeEventFilter(const QByteArray& eventType, void* message,
                                               qintptr* result) {
  (void)result;
  if (reported || eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks events sent by a client through SendEvent, so it is masked off before
  // comparing.
  if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
  const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
  // When Qt destroys the window itself it forgets its id first, so only a window destroyed
  // behind Qt's back still matches.
  if (destroyed->window == 0 || destroyed->window != widget->internalWinId()) return false;
  // Set before emitting, so no second report follows.
  reported = true;
  emit windowDestroyed();
  return false;
}
