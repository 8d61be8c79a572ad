// The real program, started under the test display and ended the ways a user ends it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

// A generated picture stands in for the camera, so these tests need no hardware; is-live makes the
// element produce frames at clock pace, as a camera does.
const char* const kTestSource = "videotestsrc is-live=true";

// Asserts that the lines appear in this order in the output.
void expectInOrder(const std::string& output, const std::vector<std::string>& lines) {
  // The search position only moves forward, past each match, so a line listed twice needs two
  // separate occurrences. With the output "a\nb\n", the list {"a\n", "b\n"} matches at 0 and then
  // at 2, while {"b\n", "a\n"} fails on its second entry. Other output may stand between the
  // lines.
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = output.find(line, at);
    // A failed ASSERT returns from this helper only: the test that called it goes on with its next
    // statement.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n"
                                        << output;
    at = found + line.size();
  }
}

// The program ended with status 0 within the seconds, having run its exit handler once,
// from start to end; how says what ended it.
void expectEndedThroughTheExitHandlerOnce(ProgramRun& run, double seconds = 20.0,
                                          const std::string& how = "") {
  // The wait comes first because the lines counted below are printed on the way out. The status is
  // checked with EXPECT, so a wrong one still lets the counts report whether the handler ran.
  EXPECT_EQ(run.waitForExit(seconds), 0) << how << "\n" << run.output();
  // Each caller starts the program with MARBEL_ROWDRIFT_LOG=notice for these two lines. Counting
  // them separately tells a handler that ran twice from one that began and did not finish.
  EXPECT_EQ(countOf(run.output(), "ofExitCallback: closing"), 1u) << run.output();
  EXPECT_EQ(countOf(run.output(), "ofExitCallback: done"), 1u) << run.output();
}

// Whether the signal's bit is set in the mask on the line of /proc/<pid>/status named field.
bool signalInMask(const std::string& status, const std::string& field, int signalNumber) {
  const size_t at = status.find(field);
  // An absent field reads as a bit that is not set, so a check for a clear bit means something
  // only beside one that expects a set bit in the same text.
  if (at == std::string::npos) return false;
  // The number follows the field name after a tab, which stoull skips; it then reads hexadecimal
  // digits up to the end of the line.
  const unsigned long long mask = std::stoull(status.substr(at + field.size()), nullptr, 16);
  // Signal n has bit n - 1: SIGHUP (1) is the lowest bit, 0x1, and SIGTERM (15) is bit 14, 0x4000.
  return (mask >> (signalNumber - 1)) & 1u;
}

}  // namespace

TEST(ProgramLifecycle, StartsInOrderShowsTheWindowAndEndsOnEscapeRunningTheExitHandlerOnce) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", kTestSource}, {"MARBEL_ROWDRIFT_LOG=notice"});
  // This is the last of the lines checked below, so once it is there the earlier ones must be too,
  // and a missing one is a real failure rather than a matter of timing.
  ASSERT_TRUE(run.waitForOutput("awakeFromNib\n")) << run.output();
  expectInOrder(
      run.output(),
      {"ofAppCocoaWindow::ofAppCocoaWindow()\n", "ofAppCocoaWindow::setupOpenGL()\n",
       "ofAppCocoaWindow::runAppViaInfiniteLoop()\n", "listing available capture devices\n",
       "OF_WARNING: No camera settings to load\n", "awakeFromNib\n"});
  // rfind with position 0 can match only at the very start, so nothing may be printed before this
  // line.
  EXPECT_EQ(run.output().rfind("ofAppCocoaWindow::ofAppCocoaWindow()", 0), 0u) << run.output();

  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  EXPECT_EQ(ProgramRun::xdotool("getwindowname " + window), "Marbel Rowdrift\n");

  ProgramRun::xdotool("key --window " + window + " Escape");
  expectEndedThroughTheExitHandlerOnce(run);
}

// The window is handed out once the program says it has the keyboard: a key sent at once,
// to wherever the X server's focus is, reaches it start after start.
TEST(ProgramLifecycle, AnEscapeSentAsSoonAsTheWindowIsHandedOutEndsEveryStart) {
  // A key lost to a race would be lost only now and then, so one good start proves little. Every
  // round has its own folder and its own process.
  for (int start = 1; start <= 8; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    TempDir dir;
    ProgramRun run(dir.path(), {"--source", kTestSource});
    const std::string window = run.waitForWindow();
    ASSERT_FALSE(window.empty()) << run.output();
    EXPECT_TRUE(run.saidKeyboardReady());
    // Without --window the key goes to whichever window has the focus, which is what this test is
    // about; the other tests address the window directly.
    ProgramRun::xdotool("key Escape");
    EXPECT_EQ(run.waitForExit(10), 0) << "the Escape was lost\n" << run.output();
  }
}

TEST(ProgramLifecycle, ClosingTheWindowEndsTheProgramThroughTheExitHandlerOnce) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", kTestSource}, {"MARBEL_ROWDRIFT_LOG=notice"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  ASSERT_TRUE(ProgramRun::closeWindow(window));
  expectEndedThroughTheExitHandlerOnce(run);
}

// xdotool windowclose is XDestroyWindow: no close request, the window is just gone.
TEST(ProgramLifecycle, AWindowDestroyedFromOutsideEndsTheProgramAsClosingItDoes) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", kTestSource}, {"MARBEL_ROWDRIFT_LOG=notice"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  ProgramRun::xdotool("windowclose " + window);
  expectEndedThroughTheExitHandlerOnce(run, 10);
}

TEST(ProgramLifecycle, TermInterruptHangUpAndQuitSignalsEndTheProgramThroughTheExitHandlerOnce) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    TempDir dir;
    ProgramRun run(dir.path(), {"--source", kTestSource}, {"MARBEL_ROWDRIFT_LOG=notice"});
    // The signal must wait for the window: one that arrived before the program had set up its
    // handling would kill it by default action, and the exit status would not be 0.
    ASSERT_FALSE(run.waitForWindow().empty()) << run.output();
    ASSERT_TRUE(run.sendSignal(signalNumber));
    // The signal's name goes into the failure message, since all four rounds share these checks.
    expectEndedThroughTheExitHandlerOnce(run, 20.0, strsignal(signalNumber));
  }
}

// nohup starts the program with SIGHUP ignored: closing the terminal must not end it.
TEST(ProgramLifecycle, ASignalIgnoredAtTheStartStaysIgnored) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", kTestSource}, {"MARBEL_ROWDRIFT_LOG=notice"}, true,
                 {"nohup"});
  ASSERT_FALSE(run.waitForWindow().empty()) << run.output();
  // The masks have to be read while the process lives, so before SIGTERM. nohup replaces itself
  // with the program by exec, which keeps both the process id and the ignored SIGHUP.
  const std::string status = readFile("/proc/" + std::to_string(run.processId()) + "/status");
  EXPECT_TRUE(signalInMask(status, "SigIgn:", SIGHUP)) << status;
  EXPECT_FALSE(signalInMask(status, "SigCgt:", SIGHUP)) << status;
  // SIGTERM being caught shows that the handlers are already installed, so the clear SIGHUP bit
  // above is a choice and not just an early look.
  EXPECT_TRUE(signalInMask(status, "SigCgt:", SIGTERM)) << status;
  ASSERT_TRUE(run.sendSignal(SIGTERM));
  expectEndedThroughTheExitHandlerOnce(run);
}

TEST(ProgramLifecycle, WithoutACameraPrintsTheGrabberErrorsAndRunsOn) {
  TempDir dir;
  // No --source here, so the program looks for a real capture device.
  ProgramRun run(dir.path(), {});
  ASSERT_TRUE(run.waitForOutput("awakeFromNib\n")) << run.output();
  // The texts are compared letter for letter, spelling included, so a change of wording in the
  // program has to be made here as well.
  expectInOrder(run.output(),
                {"OF_ERROR: error: No catpure devices found\n",
                 "OF_ERROR: ***** ofVideoGrabber error *****\n",
                 "OF_ERROR: -------------------------------------\n\n", "awakeFromNib\n"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(run.running());
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(), 0) << run.output();
}

TEST(ProgramLifecycle, AMissingShutterSoundGivesOneErrorLineAndTheProgramRunsOn) {
  TempDir dir;
  const std::string missing = dir.path() + "/no-such-shutter.oga";
  ProgramRun run(dir.path() + "/app", {"--source", kTestSource},
                 {"MARBEL_ROWDRIFT_SHUTTER=" + missing});
  ASSERT_TRUE(run.waitForOutput("awakeFromNib\n")) << run.output();
  // The two counts work together: one error line in all, and one that names the missing file, so
  // they are the same line.
  EXPECT_EQ(countOf(run.output(), "OF_ERROR: "), 1u) << run.output();
  EXPECT_EQ(countOf(run.output(), "OF_ERROR: ofSoundPlayer: Could not load sound file " + missing),
            1u)
      << run.output();
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty());
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(), 0) << run.output();
}

// Outside a login session (no XDG_RUNTIME_DIR) and with no sound server, the sound library
// makes a runtime folder in the temporary folder on each fresh start; none may stay.
TEST(ProgramLifecycle, WithoutASessionOrASoundServerARunLeavesNothingInTheTemporaryFolder) {
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string temporary = dir.path() + "/tmp";
  const std::string config = dir.path() + "/config";
  ASSERT_TRUE(fs::create_directory(temporary));
  // A name without "=" removes the variable.
  ProgramRun run(dir.path() + "/app", {"--source", kTestSource},
                 {"XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_SERVER", "TMPDIR=" + temporary,
                  "HOME=" + dir.path() + "/home", "XDG_CONFIG_HOME=" + config});
  ASSERT_TRUE(run.waitForOutput("awakeFromNib\n")) << run.output();
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(), 0) << run.output();

  // Qt's runtime folder for a session without one is the user's, shared by every Qt
  // program, and made once: it stays.
  const passwd* user = getpwuid(getuid());
  // getpwuid gives null when the user id has no entry in the user database.
  ASSERT_NE(user, nullptr);
  // For a user named ann this is "runtime-ann", the one name the loop below lets pass.
  const std::string qtRuntime = std::string("runtime-") + user->pw_name;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(temporary))
    if (e.path().filename() != qtRuntime) left.push_back(e.path().filename().string());
  // Comparing with an empty list, rather than checking a count, makes a failure print the names
  // that were left behind.
  EXPECT_EQ(left, std::vector<std::string>{}) << run.output();
  std::vector<std::string> links;
  // The pulse folder may not exist at all. With the error code the iterator then equals the end
  // and the loop is skipped, where the other overload would throw.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(config + "/pulse", ec))
    if (e.is_symlink()) links.push_back(e.path().filename().string());
  EXPECT_EQ(links, std::vector<std::string>{}) << "runtime links the sound library made";
}

TEST(ProgramLifecycle, AnUnusableSourceIsNamedInOneErrorLineAndTheProgramRunsOn) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", "nosuchgstelement"});
  ASSERT_TRUE(run.waitForOutput("awakeFromNib\n")) << run.output();
  EXPECT_EQ(countOf(run.output(), "OF_ERROR: "), 1u) << run.output();
  EXPECT_NE(run.output().find("nosuchgstelement"), std::string::npos) << run.output();
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty());
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(), 0) << run.output();
}

TEST(ProgramLifecycle, AMissingOrBrokenInterfaceFileEndsWithOneErrorLineAndStatusOne) {
  // The empty string stands for a missing file, which is removed below; the other content is XML
  // that breaks off inside a tag.
  for (const char* content : {"", "<ui version=\"4.0\"><widget class=\"QMainWindow\""}) {
    TempDir dir;
    // The folder is filled first so that the interface file can be spoiled. The false given to the
    // run below keeps it from being filled again, which would put the good file back.
    ProgramRun::prepare(dir.path());
    if (content[0] == '\0') {
      std::remove((dir.path() + "/marbel-rowdrift.ui").c_str());
    } else {
      ASSERT_TRUE(writeFile(dir.path() + "/marbel-rowdrift.ui", content));
    }
    ProgramRun run(dir.path(), {"--source", kTestSource}, {}, false);
    EXPECT_EQ(run.waitForExit(), 1) << run.output();
    EXPECT_EQ(countOf(run.output(), "OF_ERROR: interface: "), 1u) << run.output();
    EXPECT_NE(run.output().find(dir.path() + "/marbel-rowdrift.ui"), std::string::npos)
        << run.output();
  }
}

TEST(ProgramLifecycle, HelpAndVersionPrintAndABadArgumentIsRefused) {
  TempDir dir;
  {
    ProgramRun run(dir.path(), {"--help"});
    EXPECT_EQ(run.waitForExit(), 0);
    EXPECT_NE(run.output().find("Usage: marbel-rowdrift [--source SOURCE]"), std::string::npos);
    EXPECT_NE(run.output().find("--version"), std::string::npos);
  }
  {
    ProgramRun run(dir.path(), {"--version"}, {}, false);
    EXPECT_EQ(run.waitForExit(), 0);
    // The whole output is compared, so not even a log line may come with the version.
    EXPECT_EQ(run.output(), "marbel-rowdrift 0.1\n");
  }
  {
    ProgramRun run(dir.path(), {"--bogus"}, {}, false);
    // Status 2 sets a refused argument apart from a start that failed, which ends with 1.
    EXPECT_EQ(run.waitForExit(), 2);
  }
}

TEST(ProgramLifecycle, WithoutADisplayOneErrorLineAndStatusOneBeforeAnythingOpens) {
  TempDir dir;
  // A number that no X server answers on; it is negative when none was found, which the next line
  // catches before it can become part of a display name.
  const int number = freeDisplayNumber();
  ASSERT_GE(number, 0) << "every display number from 200 to 299 is taken";
  const std::string unserved = ":" + std::to_string(number);
  const struct {
    std::string display;
    std::string reason;
  } cases[] = {{"DISPLAY=", "DISPLAY is not set"},
               {"DISPLAY=" + unserved, "cannot connect to the X display " + unserved}};
  // Both cases share one folder, so only the first run fills it.
  bool copied = false;
  for (const auto& c : cases) {
    // The two other variables are emptied so that the outcome rests on DISPLAY alone and not on a
    // Wayland session or a Qt platform set in the tester's environment.
    ProgramRun run(dir.path(), {"--source", kTestSource},
                   {c.display, "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, !copied);
    copied = true;
    EXPECT_EQ(run.waitForExit(), 1) << c.display;
    const std::string out = run.output();
    EXPECT_EQ(out.rfind(std::string("OF_ERROR: marbel-rowdrift: no display: ") + c.reason, 0), 0u)
        << out;
    // Together with the check of the beginning, a single newline means that the error line is all
    // that was printed.
    EXPECT_EQ(countOf(out, "\n"), 1u) << out;
  }
}

TEST(ProgramLifecycle, QuitInTheMenuEndsAsEscapeDoes) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", kTestSource}, {"MARBEL_ROWDRIFT_LOG=notice"});
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  // The key below is sent without a window, so the focus must be on this one first; --sync waits
  // until it is.
  ProgramRun::xdotool("windowfocus --sync " + window);
  ProgramRun::xdotool("key ctrl+q");
  EXPECT_EQ(run.waitForExit(), 0) << run.output();
  EXPECT_EQ(countOf(run.output(), "ofExitCallback: done"), 1u) << run.output();
}
