#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// The real program started in a folder of its own (a copy of the executable and the
// interface file), with its standard output collected.
class ProgramRun {
public:
  // Starts the program in folder with the arguments; copies it there first unless told not to.
  // It starts with the default action for SIGTERM, SIGINT, SIGHUP and SIGQUIT, as from a
  // terminal, whatever the test inherited (a shell's background job ignores SIGINT).
  // launcher, when given, is a command the program runs under (found on PATH), such as
  // setpriv with its options; it must exec the program in its own process.
  ProgramRun(const std::string& folder, const std::vector<std::string>& args,
             const std::vector<std::string>& extraEnv = {}, bool copyProgram = true,
             const std::vector<std::string>& launcher = {});
  // Copies the program (the plain build when empty) and the interface file beside it into
  // folder, with an empty data folder.
  static void prepare(const std::string& folder, const std::string& program = "");
  ~ProgramRun();

  // Standard output so far.
  std::string output();
  // Waits until output contains text; false after the time-out.
  bool waitForOutput(const std::string& text, double seconds = 20.0);
  // Waits for the process to end; the exit status, or -1 on time-out or a signal.
  int waitForExit(double seconds = 20.0);
  // True while the process runs.
  bool running();
  // Sends the signal to the process; false when it is not running.
  bool sendSignal(int signalNumber);
  // X window id of the program's main window (xdotool), once the window has the keyboard
  // focus (at most 5 s after it is found); empty after the time-out.
  std::string waitForWindow(double seconds = 20.0);
  // Whether the program has said that its window has the keyboard focus.
  bool saidKeyboardReady();
  // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  static bool closeWindow(const std::string& windowId);
  // Runs xdotool with the arguments; its standard output.
  static std::string xdotool(const std::string& args);
  // The folder the program runs in.
  const std::string& folder() const { return dir; }
  // The program's process id.
  pid_t processId() const { return pid; }

private:
  // Waits (at most seconds) until the program's window has the keyboard focus, as the
  // program itself says (MARBEL_ROWDRIFT_READY_FD).
  void waitForKeyboard(double seconds);
  void drain();
  std::string dir;
  pid_t pid = -1;
  int outFd = -1;
  int readyFd = -1;
  bool keyboardReady = false;
  std::string collected;
  int status = -1;
  bool exited = false;
};
