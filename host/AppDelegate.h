#pragma once
#include <QObject>

// Quits the application when its last window closes.
class AppDelegate : public QObject {
  Q_OBJECT
public:
  explicit AppDelegate(QObject* parent = nullptr);
  // Always true: closing the last window ends the program.
  bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
};
