#include "TerminationSignalWatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "ofLog.h"

namespace {

// A signal handler gets no context pointer, so the pipe's write end has to be global.
volatile sig_atomic_t writeFd = -1;

const int kWatchedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void onTerminationSignal(int signalNumber) {
  // write may change errno, and the interrupted code may be about to read it.
  const int savedErrno = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  if (writeFd >= 0) (void)!write(writeFd, &byte, 1);
  errno = savedErrno;
}

}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher(QObject* parent) : QObject(parent) {
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    ofLog(OF_LOG_ERROR, "signals: SIGTERM, SIGINT, SIGHUP and SIGQUIT: cannot make a pipe: %s",
          std::strerror(errno));
    return;
  }
  writeFd = fds[1];
  notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, &TerminationSignalWatcher::readPipe);

  struct sigaction action = {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  // A second signal while the program winds down ends it at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int s : kWatchedSignals) {
    // Whoever started the program asked for this one to be ignored.
    struct sigaction before = {};
    if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    if (sigaction(s, &action, nullptr) != 0) {
      ofLog(OF_LOG_ERROR, "signals: %s: cannot install a handler: %s", strsignal(s),
            std::strerror(errno));
      continue;
    }
    handled.push_back(s);
  }
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
  if (fds[0] < 0) return;
  for (int s : handled) signal(s, SIG_DFL);
  writeFd = -1;
  delete notifier;
  close(fds[0]);
  close(fds[1]);
}

void TerminationSignalWatcher::readPipe() {
  unsigned char byte = 0;
  // Waiting bytes merge into one emission carrying the last number: SIGINT followed by SIGTERM
  // reports SIGTERM.
  int last = 0;
  while (read(fds[0], &byte, 1) == 1) last = byte;
  if (last != 0) emit terminationRequested(last);
}
