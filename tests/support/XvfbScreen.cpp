/*
 * Runs an Xvfb child process for the object's lifetime and points DISPLAY at it. startWith picks a
 * free display number and calls start, which forks, executes the server and polls until it answers
 * or ends. A pid above 0 is the sign of a running server that the retry loop, ready() and the
 * destructor go by. DISPLAY changes only after a successful start, and the destructor restores it
 * before stopping the server.
 */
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

std::string screenOf(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height) + "x24";
}

}  // namespace

XvfbScreen::XvfbScreen(int width, int height) { startWith({screenOf(width, height)}); }

XvfbScreen::XvfbScreen(int width, int height, int secondWidth, int secondHeight) {
  startWith({screenOf(width, height), screenOf(secondWidth, secondHeight)});
}

void XvfbScreen::startWith(const std::vector<std::string>& screens) {
  // Each try looks for a free number afresh. The text of a failed try stays in why even when a
  // later one succeeds, so ready() decides, not failure().
  for (int attempt = 0; attempt < kAttempts && pid <= 0; ++attempt) {
    const int number = freeDisplayNumber();
    if (number < 0) {
      why = "every display number from 200 to 299 is taken";
      return;
    }
    start(number, screens);
  }
  if (pid <= 0) return;
  const char* earlier = std::getenv("DISPLAY");
  hadDisplay = earlier != nullptr;
  // Copied because setenv may invalidate the pointer getenv gave.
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

bool XvfbScreen::start(int number, const std::vector<std::string>& screens) {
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
    std::vector<std::string> words = {"Xvfb", display};
    for (size_t i = 0; i < screens.size(); ++i)
      words.insert(words.end(), {"-screen", std::to_string(i), screens[i]});
    words.insert(words.end(), {"-nolisten", "tcp", "-noreset"});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp("Xvfb", argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and buffered output the child
    // inherited from the test process.
    _exit(127);
  }
  bool ended = false;
  const bool up = waitUntil(
      [&] {
        int status = 0;
        // Checked before connecting: if another server took the number, it would answer although
        // this child has ended. This call also reaps the child, so an ended one must not be killed
        // or waited for again below.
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
  std::string shown;
  for (const std::string& screen : screens) shown += " -screen " + screen;
  why = "Xvfb " + display + shown + (ended ? " ended at once" : " did not answer");
  return false;
}

void XvfbScreen::stop() {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}
