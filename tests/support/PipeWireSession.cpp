/*
 * Runs a private D-Bus bus, PipeWire and WirePlumber as child processes, with test cameras as
 * further children. The sockets, logs and daemon state all lie in one runtime folder, and
 * environment() gives the two variables that lead a process there. The bus must be up before the
 * daemons start, and PipeWire's socket must exist before WirePlumber does. Each child's pid is
 * kept so that stop can end and reap it, and a failed start leaves its reason and the logs in
 * problem.
 */
#include "PipeWireSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Starting is quick; a loaded machine may still take a few seconds.
constexpr double kStartSeconds = 20;

// stat succeeds for a socket as well as a file, which is how the starts below are detected.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// Runs argv with env added and returns its standard output, or "" when it cannot run.
std::string outputOf(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(fds[0]);
    close(fds[1]);
    // putenv keeps the pointer it is given, so each string is duplicated and never freed.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Leaves without running the exit handlers or flushing the buffers inherited from the test
    // process.
    _exit(127);
  }
  // While the parent holds the write end open, the read loop would never see the end of the
  // output.
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  close(fds[0]);
  int status = 0;
  // Reaps the child only after its output is read: waiting first could hang on a child blocked by
  // a full pipe.
  waitpid(pid, &status, 0);
  return text;
}

}  // namespace

PipeWireSession::PipeWireSession() {
  const std::string dir = runtime.path();
  // The address names a socket inside the runtime folder, so the bus is apart from the one of the
  // user's session.
  bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile",
               "--address=unix:path=" + dir + "/bus"},
              "dbus.log");
  if (!waitUntil([&] { return exists(dir + "/bus"); }, kStartSeconds)) {
    problem = "the D-Bus session bus did not start (dbus-daemon): " + log();
    return;
  }
  startDaemons();
}

bool PipeWireSession::startDaemons() {
  pipewire = spawn({"pipewire"}, "pipewire.log");
  if (!waitUntil([&] { return exists(runtime.path() + "/pipewire-0"); }, kStartSeconds)) {
    problem = "PipeWire did not start: " + log();
    return false;
  }
  // WirePlumber links each camera's node to whoever asks for it.
  wireplumber = spawn({"wireplumber"}, "wireplumber.log");
  return true;
}

// A daemon that ends takes its socket with it: the new one's socket is its own.
bool PipeWireSession::restart() {
  if (!ready()) return false;
  stop(pipewire);
  stop(wireplumber);
  // The cameras were clients of the old daemon. They are forgotten here, so a test must plug them
  // in again after a restart.
  for (auto& [name, pid] : cameras) stop(pid);
  cameras.clear();
  // The old socket must be gone first, or startDaemons would take it for the new daemon's and go
  // on too early.
  if (!waitUntil([&] { return !exists(runtime.path() + "/pipewire-0"); }, kStartSeconds)) {
    problem = "PipeWire left its socket behind: " + log();
    return false;
  }
  return startDaemons();
}

PipeWireSession::~PipeWireSession() {
  // Clients go before the servers they are connected to, the reverse of the starting order.
  for (auto& [name, pid] : cameras) stop(pid);
  stop(wireplumber);
  stop(pipewire);
  stop(bus);
}

std::vector<std::string> PipeWireSession::environment() const {
  return {"XDG_RUNTIME_DIR=" + runtime.path(),
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime.path() + "/bus"};
}

void PipeWireSession::enter() const {
  // Changes this process's own environment, so it must come before any code here connects to
  // PipeWire or D-Bus. The previous values are not restored.
  for (const std::string& entry : environment()) putenv(strdup(entry.c_str()));
}

// The daemons keep their state and configuration in the session's folder, not the user's.
pid_t PipeWireSession::spawn(const std::vector<std::string>& argv, const std::string& logName) {
  const std::string logPath = runtime.path() + "/" + logName;
  std::vector<std::string> env = environment();
  env.push_back("XDG_STATE_HOME=" + runtime.path() + "/state");
  env.push_back("XDG_CONFIG_HOME=" + runtime.path() + "/config");
  const pid_t pid = fork();
  if (pid == 0) {
    // Appending lets all cameras share one log and keeps the earlier output when a daemon is
    // started again.
    const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(out, 1);
    dup2(out, 2);
    const int in = ::open("/dev/null", O_RDONLY);
    dup2(in, 0);
    // An inherited value could point the child at a PipeWire other than the session's.
    unsetenv("PIPEWIRE_REMOTE");
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Standard error already goes to the log file, so a program that is not installed shows up in
    // log().
    std::fprintf(stderr, "%s: cannot run: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  return pid;
}

void PipeWireSession::stop(pid_t& pid) {
  // Zero and negative values address whole groups of processes in kill, so they must not get past
  // here. The pid is set to -1 at the end, which makes a second stop harmless.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs and its pid once it has ended and
  // been reaped. A child that ignores SIGTERM for 5 seconds is killed.
  const bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  pid = -1;
}

bool PipeWireSession::plug(const std::string& name, const std::string& pattern) {
  if (!ready() || cameras.count(name) != 0) return false;
  // The pid is recorded before the wait, so a camera that never appears is still stopped by
  // unplug, restart or the destructor.
  cameras[name] = spawn(
      {"gst-launch-1.0", "-q", "videotestsrc", "is-live=true", "pattern=" + pattern, "!",
       "video/x-raw,format=RGBx,width=640,height=480,framerate=30/1", "!", "pipewiresink",
       "mode=provide", "client-name=" + name,
       "stream-properties=props,media.class=Video/Source,media.role=Camera,node.driver=false"},
      "camera.log");
  return waitUntil([&] { return lists(name); }, kStartSeconds);
}

bool PipeWireSession::unplug(const std::string& name) {
  auto found = cameras.find(name);
  if (found == cameras.end()) return false;
  stop(found->second);
  cameras.erase(found);
  // The process has ended by now, but PipeWire may take a moment to drop its node.
  return waitUntil([&] { return !lists(name); }, kStartSeconds);
}

bool PipeWireSession::lists(const std::string& name) const {
  const std::string nodes = outputOf({"pw-cli", "ls", "Node"}, environment());
  // The closing quote is part of the search, so cam1 is not found in a listing that holds only
  // cam10.
  return nodes.find("node.name = \"" + name + "\"") != std::string::npos;
}

std::string PipeWireSession::log() const {
  std::string text;
  // The order is that of starting, so the first daemon that failed tends to come first. Logs
  // without content are left out.
  for (const char* name : {"dbus.log", "pipewire.log", "wireplumber.log", "camera.log"}) {
    const std::string content = readFile(runtime.path() + "/" + name);
    if (!content.empty()) text += std::string("\n[") + name + "]\n" + content;
  }
  return text;
}
