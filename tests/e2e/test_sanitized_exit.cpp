// The program built with AddressSanitizer and UBSan, run to its end the ways a user ends it
// after it has drawn, saved, recorded and moved the scan row: everything its exit handler
// reaches is still alive when the handler runs.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"
#include "WindowPixels.h"

#ifndef MR_SANITIZED_PROGRAM
#define MR_SANITIZED_PROGRAM ""
#endif

namespace fs = std::filesystem;

namespace {

// The sanitizers start and run the program several times slower.
const double kWait = 60.0;

// The names in folder that start with prefix.
std::vector<std::string> named(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

// What the sanitizers reported: they write each report to <folder>/sanitizer.<pid>.
std::string reports(const std::string& folder) {
  std::string text;
  for (const std::string& name : named(folder, "sanitizer.")) text += readFile(folder + "/" + name);
  return text;
}

}  // namespace

TEST(SanitizedExit, EscapeAndTheTermSignalEndTheProgramWithoutASanitizerReport) {
  for (const std::string way : {"Escape", "SIGTERM"}) {
    SCOPED_TRACE(way);
    TempDir dir;
    const std::string data = dir.path() + "/data";
    const std::string logs = "log_path=" + dir.path() + "/sanitizer";
    ProgramRun::prepare(dir.path(), MR_SANITIZED_PROGRAM);
    ProgramRun run(
        dir.path(), {"--source", "videotestsrc is-live=true", "--preview"},
        {"XDG_CONFIG_HOME=" + dir.path() + "/config", "MARBEL_ROWDRIFT_LOG=notice",
         "MARBEL_ROWDRIFT_STATS=" + dir.path() + "/statistics",
         // GLib and Qt keep allocations for the process lifetime: no leak check.
         "ASAN_OPTIONS=detect_leaks=0:" + logs, "UBSAN_OPTIONS=print_stacktrace=1:" + logs},
        false);
    const std::string window = run.waitForWindow(kWait);
    ASSERT_FALSE(window.empty()) << run.output() << reports(dir.path());
    ASSERT_TRUE(waitUntil([&] { return stripRowsShown(window) >= 5; }, kWait))
        << run.output() << reports(dir.path());

    // A snapshot and a recording for the end to finish.
    ProgramRun::xdotool("key ctrl+s ctrl+r");
    ASSERT_TRUE(waitUntil([&] { return !named(data, ".recording-").empty(); }, kWait))
        << run.output() << reports(dir.path());
    // A scan row the keys moved just before the end, for the end to store.
    if (way == "Escape") {
      ProgramRun::xdotool("key Down Escape");
    } else {
      ProgramRun::xdotool("key Down");
      ASSERT_TRUE(run.sendSignal(SIGTERM));
    }

    EXPECT_EQ(run.waitForExit(kWait), 0) << run.output() << reports(dir.path());
    EXPECT_EQ(reports(dir.path()), "");
    EXPECT_EQ(countOf(run.output(), "ofExitCallback: done"), 1u) << run.output();
    EXPECT_EQ(named(data, "snapshot_").size(), 1u) << run.output();
    EXPECT_EQ(named(data, "strip_").size(), 1u) << run.output();
  }
}
