// --present on the real program: the presentation covers its screen with the strip as large
// as it fits while the operator's window keeps the keys, on two X screens and on one (a
// kiosk); a screen that is not there is refused; a monitor unplugged (a RandR output
// switched off, on an X server with the dummy video driver) closes it and plugged back
// opens it again.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "RedirectedStderr.h"
#include "TestSupport.h"
#include "XvfbScreen.h"

namespace {

// Colour bars across every row: each strip row is the bars of the scan row.
const std::string kSource = "videotestsrc pattern=smpte is-live=true";

// A part of an X screen as the server shows it (0xRRGGBB, rows top first); empty when it
// cannot be read.
struct ScreenShot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

ScreenShot shootScreen(const std::string& display, int x, int y, int width, int height) {
  ScreenShot shot;
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return shot;
  XImage* image =
      XGetImage(connection, DefaultRootWindow(connection), x, y, width, height, AllPlanes, ZPixmap);
  if (image != nullptr) {
    shot.width = width;
    shot.height = height;
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column)
        shot.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row) & 0xFFFFFF));
    XDestroyImage(image);
  }
  XCloseDisplay(connection);
  return shot;
}

// The strip of colour bars, scaled, fills target on the screen, black left and right of it:
// along its middle row seven bars, each of one colour, none black.
bool showsStripIn(const std::string& display, int x, int width, int height) {
  const ScreenShot row = shootScreen(display, x - 1, height / 2, width + 2, 1);
  if (row.pixels.empty() || row.at(0, 0) != 0 || row.at(width + 1, 0) != 0) return false;
  int changes = 0;
  for (int column = 1; column <= width; ++column) {
    if (row.at(column, 0) == 0) return false;
    changes += column > 1 && row.at(column, 0) != row.at(column - 1, 0);
  }
  return changes == 6;
}

// The strip's top-left corner on the screen: the preview over it shows the whole frame, so
// its pixels differ from the bars' when it is shown.
ScreenShot cornerOf(const std::string& display, int x) {
  return shootScreen(display, x, 0, 200, 150);
}

void pressKeys(const std::string& window, const std::string& keys) {
  ProgramRun::xdotool("key --window " + window + " " + keys);
}

// An X server with the dummy video driver (Xorg), whose RandR outputs are monitors that
// xrandr switches on and off as a cable would: Qt sees a screen added and removed. Needs
// Xorg, which needs root here.
class DummyXorg {
public:
  explicit DummyXorg(const std::string& folder) {
    const int number = freeDisplayNumber();
    if (number < 0) return;
    name = ":" + std::to_string(number);
    const std::string config = folder + "/xorg.conf";
    writeFile(config,
              "Section \"Device\"\n Identifier \"d\"\n Driver \"dummy\"\n VideoRam 256000\n"
              "EndSection\nSection \"Monitor\"\n Identifier \"m\"\n HorizSync 5.0-1000.0\n"
              " VertRefresh 5.0-200.0\nEndSection\nSection \"Screen\"\n Identifier \"s\"\n"
              " Device \"d\"\n Monitor \"m\"\n DefaultDepth 24\n SubSection \"Display\"\n"
              "  Depth 24\n  Virtual 3200 1080\n EndSubSection\nEndSection\n");
    const std::string log = folder + "/xorg.log";
    pid = fork();
    if (pid == 0) {
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      execlp("Xorg", "Xorg", name.c_str(), "-config", config.c_str(), "-logfile", log.c_str(),
             "-noreset", "-nolisten", "tcp", "-novtswitch", "-sharevts",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    up = waitUntil(
        [&] {
          Display* connection = XOpenDisplay(name.c_str());
          if (connection == nullptr) return waitpid(pid, nullptr, WNOHANG) == pid;
          XCloseDisplay(connection);
          return true;
        },
        20.0);
    up = up && xrandr("--output DUMMY0 --mode 1920x1080") && xrandr("--addmode DUMMY1 1280x1024") &&
         plug(true);
  }
  ~DummyXorg() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  bool ready() const { return up; }
  const std::string& display() const { return name; }
  // Switches the second monitor, DUMMY1, right of the first, on or off.
  bool plug(bool in) {
    return xrandr(in ? "--output DUMMY1 --mode 1280x1024 --right-of DUMMY0"
                     : "--output DUMMY1 --off");
  }

private:
  bool xrandr(const std::string& args) {
    return std::system(("DISPLAY=" + name + " xrandr " + args + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string name;
  pid_t pid = -1;
  bool up = false;
};

// Whether the program shows a window of that title (xdotool, on DISPLAY).
bool windowShown(const std::string& title) {
  return !ProgramRun::xdotool("search --onlyvisible --name '^" + title + "$'").empty();
}

const char kPresentationTitle[] = "Marbel Rowdrift presentation";

}  // namespace

// On the screen it covers the strip stands as large as it fits, its shape kept, in the middle
// (640 x 700: 987 x 1080 on 1920 x 1080, 936 x 1024 on 1280 x 1024); the keys still go to the
// operator's window, which the presentation lies beside or, on one screen, over.
TEST(Presenting, CoversItsScreenAndTheKeysStillReachTheProgram) {
  const struct {
    const char* name;
    bool twoScreens;
    std::vector<std::string> present;
    const char* screen;
    int x, width, height;
  } cases[] = {
      {"second of two screens", true, {"--present", "1"}, ".1", 172, 936, 1024},
      {"one screen: a kiosk", false, {"--present"}, ".0", 466, 987, 1080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<XvfbScreen> server = c.twoScreens
                                             ? std::make_unique<XvfbScreen>(1920, 1080, 1280, 1024)
                                             : std::make_unique<XvfbScreen>(1920, 1080);
    ASSERT_TRUE(server->ready()) << server->failure();
    const std::string screen = server->display() + c.screen;
    TempDir dir;
    std::vector<std::string> args = {"--source", kSource};
    args.insert(args.end(), c.present.begin(), c.present.end());
    // Qt's warnings too, which go to the standard error.
    ProgramRun run(dir.path(), args, {}, true, {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    const std::string window = run.waitForWindow();
    ASSERT_FALSE(window.empty()) << run.output();
    EXPECT_TRUE(run.saidKeyboardReady()) << "the operator's window has the keyboard";
    ASSERT_TRUE(waitUntil([&] { return showsStripIn(screen, c.x, c.width, c.height); }, 20))
        << run.output();
    // Ctrl+2 shows the preview, there too; Ctrl+S takes a snapshot.
    const ScreenShot before = cornerOf(screen, c.x);
    pressKeys(window, "ctrl+2 ctrl+s");
    EXPECT_TRUE(waitUntil([&] { return cornerOf(screen, c.x).pixels != before.pixels; }, 20));
    EXPECT_TRUE(run.waitForOutput("take capture")) << run.output();
    pressKeys(window, "Escape");
    EXPECT_EQ(run.waitForExit(), 0) << run.output();
    // Nothing asks the window that takes no keyboard to take it.
    EXPECT_EQ(run.output().find("WindowDoesNotAcceptFocus"), std::string::npos) << run.output();
  }
}

TEST(Presenting, AScreenThatIsNotThereIsRefusedWithTheScreensListed) {
  XvfbScreen server(1920, 1080, 1280, 1024);
  ASSERT_TRUE(server.ready()) << server.failure();
  const std::string list =
      "the screens are 0: screen (1920 \u00d7 1080), 1: screen (1280 \u00d7 1024)";
  const struct {
    const char* value;
    std::string message;
  } cases[] = {
      {"--present=2", "no screen '2'; " + list},
      {"--present=screen", "2 screens are named 'screen': give the number; " + list},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TempDir dir;
    const std::string path = dir.path() + "/stderr";
    FILE* file = std::fopen(path.c_str(), "w");
    int status = -1;
    {
      RedirectedStderr redirected(fileno(file));
      ProgramRun run(dir.path() + "/run", {"--source", kSource, c.value});
      status = run.waitForExit();
    }
    std::fclose(file);
    EXPECT_EQ(status, 2);
    // Qt may have warned before (no XDG_RUNTIME_DIR, say): the message is the last.
    const std::string said = readFile(path);
    const std::string expected = "marbel-rowdrift: --present: " + c.message +
                                 "\nTry 'marbel-rowdrift --help' for more information.\n";
    EXPECT_TRUE(said.size() >= expected.size() &&
                said.compare(said.size() - expected.size(), expected.size(), expected) == 0)
        << said;
  }
}

// The monitor switched off closes the presentation (the status line says so); switched on
// again, the presentation opens on it again.
TEST(Presenting, AMonitorUnpluggedClosesItAndPluggedBackOpensItAgain) {
  TempDir dir;
  DummyXorg server(dir.path());
  if (!server.ready()) GTEST_SKIP() << "no X server with the dummy video driver (Xorg as root)";
  const char* earlier = std::getenv("DISPLAY");
  const std::string restore = earlier != nullptr ? earlier : "";
  setenv("DISPLAY", server.display().c_str(), 1);
  const struct {
    const char* name;
    bool plugBack;
    std::string status;
  } cases[] = {
      {"unplugged", false, "Presentation screen DUMMY1 unplugged: presentation closed"},
      {"plugged back", true,
       "Presentation screen DUMMY1 (1280 \u00d7 1024) back: presenting on it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server.plug(true));
    const std::string stats = dir.path() + "/" + c.name + ".stats";
    ProgramRun run(dir.path() + "/run", {"--source", kSource, "--present", "DUMMY1"},
                   {"MARBEL_ROWDRIFT_STATS=" + stats});
    const std::string window = run.waitForWindow();
    ASSERT_FALSE(window.empty()) << run.output();
    // DUMMY1 stands right of DUMMY0's 1920 columns.
    ASSERT_TRUE(
        waitUntil([&] { return showsStripIn(server.display(), 1920 + 172, 936, 1024); }, 20))
        << run.output();
    ASSERT_TRUE(server.plug(false));
    EXPECT_TRUE(waitUntil([] { return !windowShown(kPresentationTitle); }, 20));
    if (c.plugBack) {
      ASSERT_TRUE(server.plug(true));
      EXPECT_TRUE(
          waitUntil([&] { return showsStripIn(server.display(), 1920 + 172, 936, 1024); }, 20));
    }
    pressKeys(window, "Escape");
    EXPECT_EQ(run.waitForExit(), 0) << run.output();
    EXPECT_EQ(lastStatus(stats), c.status);
  }
  setenv("DISPLAY", restore.c_str(), 1);
}
