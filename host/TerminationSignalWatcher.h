#pragma once
#include <QObject>
#include <vector>

class QSocketNotifier;

// Turns SIGTERM, SIGINT, SIGHUP (the terminal closed) and SIGQUIT into a signal on the
// event loop, so that they end the program the way closing its window does. The handler
// only writes a byte to a pipe. A signal ignored when the program starts (nohup, a
// shell's background job) stays ignored.
class TerminationSignalWatcher : public QObject {
  Q_OBJECT
public:
  // Installs the handlers; only one watcher may exist at a time.
  explicit TerminationSignalWatcher(QObject* parent = nullptr);
  // Puts the default actions back and closes the pipe.
  ~TerminationSignalWatcher() override;

signals:
  // One of the watched signals arrived; emitted on the thread that owns the watcher.
  void terminationRequested(int signalNumber);

private:
  void readPipe();

  int fds[2] = {-1, -1};
  QSocketNotifier* notifier = nullptr;
  // The signals whose handler this watcher installed.
  std::vector<int> handled;
};
