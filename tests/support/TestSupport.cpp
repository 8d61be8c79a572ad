/*
 * Gives tests temporary changes to their surroundings, small text and pixel helpers, and ways to
 * wait or to run a command. The classes change something outside themselves (descriptor 1, a
 * folder on disk, a file's immutable flag) and undo it in their destructors, so their lifetime
 * sets how long the change lasts. readFile lies beneath the stdout capture, the status lookup and
 * the display search. The waiting functions poll against the steady clock, so setting the system
 * time does not alter their time-outs.
 */
#include "TestSupport.h"
#include "FrameRect.h"

#include "ofVideoGrabber.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

CapturedStdout::CapturedStdout() {
  // Text printed earlier may still be buffered; without this flush it would end up in the capture
  // file.
  std::fflush(stdout);
  char name[] = "/tmp/mr-stdout-XXXXXX";
  int fd = mkstemp(name);
  path = name;
  savedFd = dup(1);
  dup2(fd, 1);
  ::close(fd);
}

CapturedStdout::~CapturedStdout() { finish(); }

std::string CapturedStdout::finish() {
  // Only the first call returns the text and restores stdout; a later one, such as the
  // destructor's, must not reuse the closed savedFd.
  if (finished) return "";
  finished = true;
  // Flushed while descriptor 1 is still the file, or the last captured text would go to the real
  // stdout.
  std::fflush(stdout);
  dup2(savedFd, 1);
  ::close(savedFd);
  std::string text = readFile(path);
  std::remove(path.c_str());
  return text;
}

TempDir::TempDir() {
  char name[] = "/tmp/mr-test-XXXXXX";
  const char* made = mkdtemp(name);
  dir = made ? made : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only folders made by tests must still go away.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // The iterator enters a folder only when it advances, after the body has run, so a locked folder
  // is opened up before its contents are listed.
  for (auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(dir, ec);
}

ImmutableFile::ImmutableFile(const std::string& path)
    : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  isMarked = setFlag(true);
}

ImmutableFile::~ImmutableFile() {
  // The flag is cleared only if setting it worked; while it is set, the file cannot be changed or
  // deleted.
  if (isMarked) setFlag(false);
  if (fd >= 0) ::close(fd);
}

bool ImmutableFile::setFlag(bool on) {
  // Setting replaces the whole set of flags, so the current ones are read first and only the
  // immutable bit changes.
  int flags = 0;
  if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string lastStatus(const std::string& statsPath) {
  const std::string text = readFile(statsPath);
  // The leading newline ties the key to the start of a line, so "oldstatus=" does not match, and
  // neither does a status on the very first line.
  const std::string key = "\nstatus=";
  const size_t at = text.find(key);
  if (at == std::string::npos) return "(no status line in: " + text + ")";
  const size_t start = at + key.size();
  // Without a closing newline, find gives npos and the length is larger than what remains, so
  // substr runs to the end of the text.
  return text.substr(start, text.find('\n', start) - start);
}

bool writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out);
}

const std::string& useTemporaryConfigHome() {
  // Made on the first call and shared by later ones, so the folder lasts until the process exits.
  static TempDir home;
  setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
  return home.path();
}

double meanByte(const unsigned char* bytes, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += bytes[i];
  return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts, while a closing newline adds no empty line.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
    start = end + 1;
  }
  return found;
}

size_t countOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

bool waitUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check catches a condition that came true during the final sleep, and gives a zero
  // time-out one try.
  return done();
}

bool waitForNewFrame(ofVideoGrabber& grabber) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    grabber.grabFrame();
    if (grabber.isFrameNew()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

namespace {

// The abstract-namespace sockets X servers listen on, as /proc/net/unix lists them.
bool hasAbstractSocket(const std::string& unixSockets, int display) {
  // The space before and the newline after make the match exact, so display 20 is not found in the
  // entry for X200.
  return unixSockets.find(" @/tmp/.X11-unix/X" + std::to_string(display) + "\n") !=
         std::string::npos;
}

}  // namespace

int freeDisplayNumber() {
  const std::string unixSockets = readFile("/proc/net/unix");
  for (int n = 200; n < 300; ++n) {
    const std::string number = std::to_string(n);
    // An abstract socket leaves no file behind, so a number is free only when all three checks
    // find nothing.
    if (std::filesystem::exists("/tmp/.X11-unix/X" + number) ||
        std::filesystem::exists("/tmp/.X" + number + "-lock") || hasAbstractSocket(unixSockets, n))
      continue;
    return n;
  }
  return -1;
}

bool runQuietly(const std::vector<std::string>& args) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails; _exit keeps the child from running the test's exit handlers
    // or flushing its copied output buffers.
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

std::vector<unsigned char> pixelsOf(const std::vector<unsigned char>& frame, int width,
                                    const FrameRect& rect) {
  std::vector<unsigned char> part;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    // Three bytes a pixel, and rect must lie inside the frame: with width 4, a 2 x 1 rect at (1,
    // 1) starts at byte (4 + 1) * 3 = 15 and takes 6 bytes.
    const auto first = frame.begin() + (static_cast<size_t>(y) * width + rect.x) * 3;
    part.insert(part.end(), first, first + static_cast<size_t>(rect.width) * 3);
  }
  return part;
}
