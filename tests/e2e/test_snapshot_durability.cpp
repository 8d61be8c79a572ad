// Snapshots asked for are on disk whole however the program ends, and temporaries of a
// killed run do not outlive the next start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PngFiles.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "WindowPixels.h"

namespace fs = std::filesystem;

namespace {

// Noise makes every snapshot slow to encode, so a burst of them is still being written
// when the program is told to end.
const char* const kNoisySource = "videotestsrc pattern=snow is-live=true";
const size_t kBurst = 20;

struct Folder {
  std::vector<std::string> snapshots;
  std::vector<std::string> temporaries;
};

Folder look(const std::string& folder) {
  Folder found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("snapshot_", 0) == 0) found.snapshots.push_back(e.path().string());
    if (name.rfind(".partial-", 0) == 0) found.temporaries.push_back(e.path().string());
  }
  return found;
}

// Starts the program on noise and asks for a burst of snapshots from the keyboard.
std::string startAndAskForBurst(ProgramRun& run) {
  const std::string window = run.waitForWindow();
  if (window.empty()) return window;
  // A few frames first, so that the strip has pixels to save.
  if (!waitUntil([&window] { return stripRowsShown(window) >= 5; }, 30)) return "";
  ProgramRun::xdotool("windowfocus --sync " + window);
  ProgramRun::xdotool("key --delay 1 --repeat " + std::to_string(kBurst) + " ctrl+s");
  waitUntil([&run] { return countOf(run.output(), "take capture") >= kBurst; }, 20);
  return window;
}

void expectEveryAskedSnapshotWhole(ProgramRun& run, const std::string& dataFolder) {
  const Folder found = look(dataFolder);
  EXPECT_EQ(found.snapshots.size(), countOf(run.output(), "take capture")) << run.output();
  EXPECT_TRUE(found.temporaries.empty());
  for (const std::string& path : found.snapshots) {
    const DecodedPng png = readPng(path);
    EXPECT_TRUE(png.ok) << path;
    EXPECT_EQ(png.width, 640) << path;
    EXPECT_EQ(png.height, 700) << path;
  }
  EXPECT_EQ(run.output().find("OF_ERROR"), std::string::npos) << run.output();
}

}  // namespace

TEST(SnapshotDurability, PendingSnapshotsAreAllWrittenHoweverTheProgramIsEnded) {
  const std::vector<std::string> ways = {"Escape",  "SIGTERM", "SIGINT", "SIGHUP",
                                         "SIGQUIT", "Ctrl+Q",  "close",  "destroy"};
  const std::map<std::string, int> signalOf = {
      {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"SIGQUIT", SIGQUIT}};
  for (const std::string& way : ways) {
    SCOPED_TRACE(way);
    TempDir dir;
    ProgramRun run(dir.path(), {"--source", kNoisySource}, {"MARBEL_ROWDRIFT_LOG=notice"});
    const std::string window = startAndAskForBurst(run);
    ASSERT_FALSE(window.empty()) << run.output();
    ASSERT_GE(countOf(run.output(), "take capture"), kBurst) << run.output();
    // Encoding noise takes far longer than asking: most of the burst is still queued.
    if (way == "Escape") ProgramRun::xdotool("key --window " + window + " Escape");
    if (signalOf.count(way) != 0) {
      ASSERT_TRUE(run.sendSignal(signalOf.at(way)));
    }
    if (way == "Ctrl+Q") ProgramRun::xdotool("key ctrl+q");
    if (way == "close") {
      ASSERT_TRUE(ProgramRun::closeWindow(window));
    }
    if (way == "destroy") ProgramRun::xdotool("windowclose " + window);
    EXPECT_EQ(run.waitForExit(60), 0) << run.output();
    EXPECT_EQ(countOf(run.output(), "ofExitCallback: done"), 1u) << run.output();
    const size_t closing = run.output().find("ofExitCallback: closing");
    ASSERT_NE(closing, std::string::npos) << run.output();
    EXPECT_NE(run.output().find("ofImage: saved", closing), std::string::npos)
        << "some snapshots were still being written when the end began\n"
        << run.output();
    expectEveryAskedSnapshotWhole(run, dir.path() + "/data");
  }
}

TEST(SnapshotDurability, AKilledRunLeavesNoHalfFileAndItsTemporariesGoAtTheNextStart) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  {
    ProgramRun run(dir.path(), {"--source", kNoisySource});
    ASSERT_FALSE(startAndAskForBurst(run).empty()) << run.output();
    ASSERT_TRUE(run.sendSignal(SIGKILL));
    EXPECT_EQ(run.waitForExit(), -1);
  }
  // Whatever the kill interrupted, every snapshot that has its name is whole.
  for (const std::string& path : look(data).snapshots) EXPECT_TRUE(readPng(path).ok) << path;

  // The temporary a run killed mid-write would leave, from a process that is gone.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string left = data + "/.partial-" + std::to_string(gone) + "-0";
  ASSERT_TRUE(writeFile(left, "a complete but hidden snapshot"));

  ProgramRun next(dir.path(), {"--source", kNoisySource}, {}, false);
  ASSERT_FALSE(next.waitForWindow().empty()) << next.output();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(look(data).temporaries.empty());
  ASSERT_TRUE(next.sendSignal(SIGTERM));
  EXPECT_EQ(next.waitForExit(), 0) << next.output();
}
