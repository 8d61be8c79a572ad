// The real program and a camera as a desktop hands it out: a node of a private PipeWire
// (tests/support/PipeWireSession.h), found through GStreamer's device monitor, opened without
// --source, chosen in the Camera menu, pulled out and plugged in again, remembered across a
// restart of the program, and followed across a restart of PipeWire itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PipeWireSession.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "WindowPixels.h"

namespace {

const char* const kBench = "Bench camera";
const char* const kSecond = "Second camera";

// The program on this session's cameras, with its own settings folder and counters file.
struct CameraRun {
  CameraRun(const PipeWireSession& session, const std::string& folder)
      : stats(folder + "/stats"), run(folder + "/run", {}, environment(session, folder)) {}

  static std::vector<std::string> environment(const PipeWireSession& session,
                                              const std::string& folder) {
    std::vector<std::string> env = session.environment();
    env.push_back("XDG_CONFIG_HOME=" + folder + "/config");
    env.push_back("MARBEL_ROWDRIFT_STATS=" + folder + "/stats");
    return env;
  }
  // Ends the program with Escape; the status line it left, or why there is none.
  std::string quit(const std::string& window) {
    ProgramRun::xdotool("key --window " + window + " Escape");
    const int status = run.waitForExit();
    return status == 0 ? lastStatus(stats) : "(exit status " + std::to_string(status) + ")";
  }

  std::string stats;
  ProgramRun run;
};

// The strip grows: frames come from the camera open now.
bool stripGrows(const std::string& window, int by = 20) {
  const int before = stripRowsShown(window);
  return waitUntil([&] { return stripRowsShown(window) >= before + by; }, 20);
}

// The name after "device[index] " in the program's listing, "" when it lists none there.
std::string listed(const std::string& output, int index) {
  const std::string key = "device[" + std::to_string(index) + "] ";
  const size_t at = output.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  return output.substr(start, output.find(" - ", start) - start);
}

}  // namespace

TEST(PipeWireCamera, OpensTheNodeWithoutSourceAndFollowsItOutAndBackIn) {
  PipeWireSession session;
  ASSERT_TRUE(session.ready()) << session.failure();
  ASSERT_TRUE(session.plug(kBench, "red")) << session.log();
  TempDir dir;
  CameraRun camera(session, dir.path());
  ProgramRun& run = camera.run;
  ASSERT_TRUE(run.waitForOutput("device[0] Bench camera - pipewire:Bench camera\n"))
      << run.output();
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  ASSERT_TRUE(stripGrows(window)) << run.output() << session.log();

  ASSERT_TRUE(session.unplug(kBench)) << session.log();
  EXPECT_TRUE(run.waitForOutput(
      "OF_ERROR: ofVideoGrabber: Bench camera-pipewire:Bench camera: camera disconnected\n"))
      << run.output();
  ASSERT_TRUE(session.plug(kBench, "red")) << session.log();
  EXPECT_TRUE(stripGrows(window)) << "the camera plugged in again is opened again\n"
                                  << run.output() << session.log();
  EXPECT_EQ(camera.quit(window), "Camera: Bench camera") << run.output();
}

TEST(PipeWireCamera, ARestartOfPipeWireIsMetAsAReplug) {
  PipeWireSession session;
  ASSERT_TRUE(session.ready()) << session.failure();
  ASSERT_TRUE(session.plug(kBench, "red")) << session.log();
  TempDir dir;
  CameraRun camera(session, dir.path());
  ProgramRun& run = camera.run;
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  ASSERT_TRUE(stripGrows(window)) << run.output() << session.log();

  ASSERT_TRUE(session.restart()) << session.log();
  EXPECT_TRUE(run.waitForOutput(
      "OF_ERROR: ofVideoGrabber: Bench camera-pipewire:Bench camera: camera disconnected\n"))
      << run.output();
  ASSERT_TRUE(session.plug(kBench, "red")) << session.log();
  EXPECT_TRUE(stripGrows(window)) << "the camera offered by the new daemon is opened\n"
                                  << run.output() << session.log();
  EXPECT_EQ(camera.quit(window), "Camera: Bench camera") << run.output();
}

TEST(PipeWireCamera, TheCameraChosenInTheMenuIsOpenedAgainAtTheNextStart) {
  PipeWireSession session;
  ASSERT_TRUE(session.ready()) << session.failure();
  ASSERT_TRUE(session.plug(kBench, "red")) << session.log();
  ASSERT_TRUE(session.plug(kSecond, "blue")) << session.log();
  TempDir dir;
  std::string chosen;
  {
    CameraRun first(session, dir.path());
    const std::string window = first.run.waitForWindow();
    ASSERT_FALSE(window.empty()) << first.run.output();
    ASSERT_TRUE(stripGrows(window)) << first.run.output();
    // The camera the start did not pick: the second in the listing, the second in the menu.
    const std::string opened = listed(first.run.output(), 0);
    chosen = listed(first.run.output(), 1);
    ASSERT_TRUE((opened == kBench && chosen == kSecond) || (opened == kSecond && chosen == kBench))
        << first.run.output();
    ASSERT_TRUE(
        waitUntil([&] { return ProgramRun::xdotool("getwindowfocus") == window + "\n"; }, 10));
    // Keys sent before the menu is shown would go to the window: wait for its popup.
    const auto shown = [] { return ProgramRun::xdotool("search --onlyvisible --classname ."); };
    const std::string before = shown();
    ProgramRun::xdotool("key alt+m");
    ASSERT_TRUE(waitUntil([&] { return shown().size() > before.size(); }, 10)) << "no Camera menu";
    ProgramRun::xdotool("key Down Return");
    EXPECT_TRUE(waitUntil(
        [&] { return countOf(first.run.output(), "No camera settings to load") >= 2; }, 10))
        << "choosing the other camera opens it\n"
        << first.run.output();
    EXPECT_EQ(first.quit(window), "Camera: " + chosen) << first.run.output();
  }
  CameraRun second(session, dir.path());
  const std::string window = second.run.waitForWindow();
  ASSERT_FALSE(window.empty()) << second.run.output();
  ASSERT_TRUE(stripGrows(window)) << second.run.output();
  EXPECT_EQ(second.quit(window), "Camera: " + chosen) << second.run.output();
}
