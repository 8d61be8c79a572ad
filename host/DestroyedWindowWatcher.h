#pragma once
#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;

// Tells when a widget's native X window is destroyed by someone else (XDestroyWindow from
// another client, no close request). Qt ignores DestroyNotify: the window would stay
// unmapped and dead while the program ran on.
class DestroyedWindowWatcher : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT
public:
  // Watches the native window that widget has at each moment; Qt's own re-creations of it
  // are not reported.
  explicit DestroyedWindowWatcher(QWidget* widget, QObject* parent = nullptr);
  ~DestroyedWindowWatcher() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
  // The widget's current native window is gone.
  void windowDestroyed();

private:
  QWidget* widget;
  bool reported = false;
};
