#include "ProgramRun.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#ifndef MR_PROGRAM
#define MR_PROGRAM ""
#endif

namespace fs = std::filesystem;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void ProgramRun::prepare(const std::string& folder, const std::string& program) {
  const fs::path built(program.empty() ? MR_PROGRAM : program);
  fs::create_directories(folder);
  // Copied beside and renamed into place: a program of an earlier run in this folder may
  // not have let go of its file yet, and writing over a file being run fails (ETXTBSY).
  const fs::path target = fs::path(folder) / "marbel-rowdrift";
  const fs::path fresh = fs::path(folder) / ".marbel-rowdrift.new";
  fs::copy_file(built, fresh, fs::copy_options::overwrite_existing);
  fs::rename(fresh, target);
  fs::copy_file(built.parent_path() / "marbel-rowdrift.ui", fs::path(folder) / "marbel-rowdrift.ui",
                fs::copy_options::overwrite_existing);
  fs::create_directories(fs::path(folder) / "data");
}

ProgramRun::ProgramRun(const std::string& folder, const std::vector<std::string>& args,
                       const std::vector<std::string>& extraEnv, bool copyProgram,
                       const std::vector<std::string>& launcher)
    : dir(folder) {
  if (copyProgram) prepare(dir);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  // The program says on this one when its window has the keyboard; only the write end is
  // left open in the program.
  int readyFds[2];
  if (pipe2(readyFds, O_CLOEXEC) != 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return;
  }
  pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    fcntl(readyFds[1], F_SETFD, 0);
    setenv("MARBEL_ROWDRIFT_READY_FD", std::to_string(readyFds[1]).c_str(), 1);
    for (const std::string& e : extraEnv) putenv(strdup(e.c_str()));
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) signal(s, SIG_DFL);
    std::vector<std::string> argStrings = launcher;
    argStrings.push_back(dir + "/marbel-rowdrift");
    for (const std::string& a : args) argStrings.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFds[1]);
  outFd = pipeFds[0];
  fcntl(outFd, F_SETFL, fcntl(outFd, F_GETFL) | O_NONBLOCK);
  close(readyFds[1]);
  readyFd = readyFds[0];
  fcntl(readyFd, F_SETFL, fcntl(readyFd, F_GETFL) | O_NONBLOCK);
}

ProgramRun::~ProgramRun() {
  if (running()) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  if (outFd >= 0) close(outFd);
  if (readyFd >= 0) close(readyFd);
}

void ProgramRun::drain() {
  if (outFd < 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(outFd, buffer, sizeof(buffer));
    // Stops alike at end of file (0) and when nothing is there yet (-1), so a later call can carry
    // on.
    if (n <= 0) break;
    collected.append(buffer, static_cast<size_t>(n));
  }
}

std::string ProgramRun::output() {
  drain();
  return collected;
}

bool ProgramRun::waitForOutput(const std::string& text, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (secondsSince(start) < seconds) {
    if (output().find(text) != std::string::npos) return true;
    // The text may arrive between the search above and the exit. running() drains the pipe when it
    // reaps the child, so one last look settles it.
    if (!running()) return output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// waitpid hands out the status just once. The exited flag keeps later calls from asking again, or
// from signalling a pid the system may have given to another process.
bool ProgramRun::running() {
  if (exited || pid <= 0) return false;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    exited = true;
    drain();
    return false;
  }
  return true;
}

bool ProgramRun::sendSignal(int signalNumber) { return running() && kill(pid, signalNumber) == 0; }

int ProgramRun::waitForExit(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (running() && secondsSince(start) < seconds) {
    // A program blocked on a full pipe would never exit, so the pipe is emptied while waiting.
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  drain();
  if (!exited) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ProgramRun::waitForWindow(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (secondsSince(start) < seconds && running()) {
    std::string id =
        xdotool("search --onlyvisible --pid " + std::to_string(pid) + " --name 'Marbel Rowdrift'");
    const size_t end = id.find('\n');
    if (end != std::string::npos) id = id.substr(0, end);
    if (!id.empty()) {
      waitForKeyboard(5.0);
      return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

// The X server moves the focus before Qt has taken it in, and a key sent in that gap is
// lost (Escape was, about one start in four). So callers get the window once the program
// says it has the keyboard, or once the time is up: some tests look at a window that has
// no focus.
void ProgramRun::waitForKeyboard(double seconds) {
  const auto start = std::chrono::steady_clock::now();
  while (secondsSince(start) < seconds && running()) {
    if (saidKeyboardReady()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ProgramRun::saidKeyboardReady() {
  char line[32];
  if (!keyboardReady && readyFd >= 0 && read(readyFd, line, sizeof(line)) > 0) keyboardReady = true;
  return keyboardReady;
}

namespace {

std::string runXdotool(const std::string& args) {
  std::string result;
  FILE* p = popen(("xdotool " + args + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return result;
  char buffer[256];
  while (fgets(buffer, sizeof(buffer), p) != nullptr) result += buffer;
  pclose(p);
  return result;
}

// The key sequences of a "key" command, without its options.
std::string keysOf(const std::string& args) {
  std::istringstream words(args);
  std::string word;
  std::string keys;
  words >> word;  // "key"
  while (words >> word) {
    if (word == "--window" || word == "--delay" || word == "--repeat" || word == "--repeat-delay") {
      words >> word;
    } else if (word.rfind("--", 0) != 0) {
      keys += " " + word;
    }
  }
  return keys;
}

}  // namespace

// xdotool presses a key of a focused window through the X server and releases it the same
// way only while that window still has the focus: a program that ends on the press gets the
// release sent to its gone window, and the server holds the key down, repeating it into
// every window that comes later. The keys are released again through the server.
std::string ProgramRun::xdotool(const std::string& args) {
  const std::string result = runXdotool(args);
  if (args.rfind("key ", 0) == 0) {
    const std::string keys = keysOf(args);
    if (!keys.empty()) runXdotool("keyup" + keys);
  }
  return result;
}

bool ProgramRun::closeWindow(const std::string& windowId) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  // Expects a decimal id as waitForWindow() returns it; std::stoul throws on text without a
  // number, such as the empty result of a time-out.
  const Window target = static_cast<Window>(std::stoul(windowId));
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // A nonzero result means the request went out, not that the window closed; waitForExit() can
  // tell whether the program ended.
  const Status sent = XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
  XCloseDisplay(display);
  return sent != 0;
}
