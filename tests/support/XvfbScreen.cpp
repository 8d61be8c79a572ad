#include "XvfbScreen.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "TestSupport.h"

namespace {

// Another test may take the number found free before this server does.
const int kAttempts = 3;

bool answers(const std::string& display) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  XCloseDisplay(connection);
  return true;
}

}  // namespace

XvfbScreen::XvfbScreen(int width, int height) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  for (int attempt = 0; attempt < kAttempts && pid <= 0; ++attempt) {
    const int number = freeDisplayNumber();
    if (number < 0) {
      why = "every display number from 200 to 299 is taken";
      return;
    }
    start(number, screen);
  }
  if (pid <= 0) return;
  const char* earlier = std::getenv("DISPLAY");
  hadDisplay = earlier != nullptr;
  if (hadDisplay) earlierDisplay = earlier;
  setenv("DISPLAY", name.c_str(), 1);
}

XvfbScreen::~XvfbScreen() {
  if (pid <= 0) return;
  if (hadDisplay) {
    setenv("DISPLAY", earlierDisplay.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  stop();
}

bool XvfbScreen::start(int number, const std::string& screen) {
  const std::string display = ":" + std::to_string(number);
  const pid_t child = fork();
  if (child < 0) {
    why = "cannot start Xvfb: fork failed";
    return false;
  }
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    // -noreset: a server that resets when its last client leaves refuses the next one a while.
    execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool ended = false;
  const bool up = waitUntil(
      [&] {
        int status = 0;
        ended = waitpid(child, &status, WNOHANG) == child;
        return ended || answers(display);
      },
      20.0);
  if (up && !ended) {
    pid = child;
    name = display;
    return true;
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  why = "Xvfb " + display + " -screen 0 " + screen + (ended ? " ended at once" : " did not answer");
  return false;
}

void XvfbScreen::stop() {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}
