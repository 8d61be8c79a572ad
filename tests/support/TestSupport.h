#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class ofVideoGrabber;
struct FrameRect;

// Captures what is written to standard output (fd 1) while it lives.
class CapturedStdout {
public:
  CapturedStdout();
  ~CapturedStdout();
  // Stops capturing and returns everything written since construction.
  std::string finish();

private:
  int savedFd = -1;
  std::string path;
  bool finished = false;
};

// A fresh temporary folder, removed with its contents when the object dies.
class TempDir {
public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return dir; }

private:
  std::string dir;
};

// Marks a file immutable while it lives, so that not even root can remove it or write to
// it; marked() is false where that cannot be done (no privilege, no such flag on that
// filesystem).
class ImmutableFile {
public:
  explicit ImmutableFile(const std::string& path);
  ~ImmutableFile();
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool marked() const { return isMarked; }

private:
  bool setFlag(bool on);
  int fd = -1;
  bool isMarked = false;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes a whole file; false on failure.
bool writeFile(const std::string& path, const std::string& content);
// The status line the program's statistics file (MARBEL_ROWDRIFT_STATS) holds, or a text
// saying there is none.
std::string lastStatus(const std::string& statsPath);

// Points XDG_CONFIG_HOME at a temporary folder for the rest of the process. QSettings
// settles the config folder on first use, so call it before any test touches settings.
const std::string& useTemporaryConfigHome();
// The mean value of n bytes.
double meanByte(const unsigned char* bytes, size_t n);
// The lines of text that start with prefix.
std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix);
// How often needle occurs in text.
size_t countOf(const std::string& text, const std::string& needle);

// An X display number no server holds at this moment: no socket (in /tmp/.X11-unix or the
// abstract namespace) and no lock file. Searched from 200, above the numbers the test scripts
// give their own Xvfb; -1 when none up to 299 is free.
int freeDisplayNumber();

// The pixels of rect in a packed RGB frame (3 bytes a pixel, rows back to back) width
// pixels wide.
std::vector<unsigned char> pixelsOf(const std::vector<unsigned char>& frame, int width,
                                    const FrameRect& rect);

// Runs a program (args[0] looked up in PATH) with its output thrown away; whether it exited
// with status 0.
bool runQuietly(const std::vector<std::string>& args);

// Polls done every 20 ms until it holds or seconds have passed; whether it held. For
// waiting on an event (a file, a line, a frame) from another process or thread.
bool waitUntil(const std::function<bool()>& done, double seconds);

// Calls grabFrame until a new frame comes or 10 s pass; whether one came.
bool waitForNewFrame(ofVideoGrabber& grabber);
