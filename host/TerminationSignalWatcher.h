#pragma once
#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a signal on the event loop, so that they end the program
// the way closing its window does. The handler only writes a byte to a pipe.
class TerminationSignalWatcher : public QObject {
  Q_OBJECT
public:
  // Installs the handlers; only one watcher may exist at a time.
  explicit TerminationSignalWatcher(QObject* parent = nullptr);
  // Puts the default actions back and closes the pipe.
  ~TerminationSignalWatcher() override;

signals:
  // SIGTERM or SIGINT arrived; emitted on the thread that owns the watcher.
  void terminationRequested(int signalNumber);

private:
  void readPipe();

  int fds[2] = {-1, -1};
  QSocketNotifier* notifier = nullptr;
};
