// A normal start prints only the program's own lines: what libcamera and ALSA say on their
// own (libcamera's coloured log, ALSA's "ALSA lib ..." lines on a machine without a sound
// card) comes out through the program's log, on standard output, or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

// The lines a library printed itself, bypassing the program's log.
std::vector<std::string> rawLibraryLines(const std::string& output) {
  const std::regex libcameraLine(R"(^\[\d+:\d\d:\d\d\.\d+\] \[\d+\])");
  std::vector<std::string> raw;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ALSA lib", 0) == 0 || line.find("\x1b[") != std::string::npos ||
        std::regex_search(line, libcameraLine)) {
      raw.push_back(line);
    }
  }
  return raw;
}

}  // namespace

TEST(QuietLibraries, AStartPrintsOnlyTheProgramsLinesWithOrWithoutLibcamera) {
  struct {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"the libcamera plug-in as installed", {}},
      {"no libcamera plug-in", {"GST_PLUGIN_FEATURE_RANK=libcameraprovider:NONE,libcamerasrc:NONE"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string runtime = dir.path() + "/runtime";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    std::vector<std::string> env = c.env;
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("XDG_CONFIG_HOME=" + dir.path() + "/config");
    // Standard error joins standard output, so that whatever bypasses the log is seen too.
    ProgramRun run(dir.path() + "/run", {}, env, true, {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
    const std::string window = run.waitForWindow();
    ASSERT_FALSE(window.empty()) << c.name << "\n" << run.output();
    ASSERT_TRUE(run.waitForOutput("awakeFromNib\n")) << c.name << "\n" << run.output();
    ProgramRun::xdotool("key --window " + window + " Escape");
    EXPECT_EQ(run.waitForExit(), 0) << c.name << "\n" << run.output();
    EXPECT_EQ(rawLibraryLines(run.output()), std::vector<std::string>{}) << c.name << "\n" << run.output();
    EXPECT_NE(run.output().find("error: No catpure devices found"), std::string::npos)
        << c.name << ": no camera of any kind\n" << run.output();
  }
}
