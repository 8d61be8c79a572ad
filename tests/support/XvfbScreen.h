#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// An X server of the test's own (Xvfb) with one screen of the size given, for a test that
// needs a screen other than the suite's: while it lives DISPLAY names it, so the programs
// the test starts, xdotool and Xlib all use it. Without a window manager, like the suite's.
class XvfbScreen {
public:
  XvfbScreen(int width, int height);
  // Two X screens, :N.0 and :N.1, of those sizes: Qt lists them as two screens.
  XvfbScreen(int width, int height, int secondWidth, int secondHeight);
  ~XvfbScreen();
  XvfbScreen(const XvfbScreen&) = delete;
  XvfbScreen& operator=(const XvfbScreen&) = delete;

  // Whether the server answers; failure() says why not.
  bool ready() const { return pid > 0; }
  const std::string& failure() const { return why; }
  // ":N", as DISPLAY holds it.
  const std::string& display() const { return name; }

private:
  // Starts the server with one X screen of each size (WxHxD).
  void startWith(const std::vector<std::string>& screens);
  bool start(int number, const std::vector<std::string>& screens);
  void stop();

  pid_t pid = -1;
  std::string name;
  std::string why;
  std::string earlierDisplay;
  bool hadDisplay = false;
};
