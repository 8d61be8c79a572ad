// A normal start prints only the program's own lines: what libcamera and ALSA say on their
// own (libcamera's coloured log, ALSA's "ALSA lib ..." lines on a machine without a sound
// card) comes out through the program's log, on standard output, or not at all; so it does
// when LIBCAMERA_LOG_FILE names nothing libcamera can write, while a file it can write gets
// libcamera's log as the user asked.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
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

// The program started with env until its window comes and Escape ends it; its standard
// output and error together, or why it did not get that far.
struct QuietRun {
  bool ended = false;
  std::string output;
};

QuietRun startAndQuit(const std::string& folder, std::vector<std::string> env) {
  const std::string runtime = folder + "/runtime";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  env.push_back("XDG_RUNTIME_DIR=" + runtime);
  env.push_back("XDG_CONFIG_HOME=" + folder + "/config");
  // Standard error joins standard output, so that whatever bypasses the log is seen too.
  ProgramRun run(folder + "/run", {}, env, true, {"sh", "-c", "exec \"$0\" \"$@\" 2>&1"});
  const std::string window = run.waitForWindow();
  if (window.empty() || !run.waitForOutput("awakeFromNib\n")) {
    return {false, "no window came:\n" + run.output()};
  }
  ProgramRun::xdotool("key --window " + window + " Escape");
  const int status = run.waitForExit();
  return {status == 0, run.output()};
}

// libcamera's warnings and errors in its own log ("[0:00:01.1] [9]  WARN IPAManager
// ipa_manager.cpp:154 No IPA found"), each as the program routes it.
std::vector<std::string> routedForms(const std::string& log) {
  const std::regex line(R"(\] +(WARN|ERROR) +(\S+) +\S+ +(.*)$)");
  std::vector<std::string> routed;
  std::istringstream lines(log);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    routed.push_back(std::string(m[1] == "WARN" ? "OF_WARNING" : "OF_ERROR") +
                     ": libcamera: " + m[2].str() + ": " + m[3].str());
  }
  return routed;
}

}  // namespace

TEST(QuietLibraries, ALibcameraLogFileItCannotWriteIsRoutedAndOneItCanGetsItsLog) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string logFile = dir.path() + "/libcamera.log";
  // Informational lines too, so that libcamera has something to say at every start.
  const std::string levels = "LIBCAMERA_LOG_LEVELS=*:INFO";

  const QuietRun written =
      startAndQuit(dir.path() + "/file", {"LIBCAMERA_LOG_FILE=" + logFile, levels});
  ASSERT_TRUE(written.ended) << written.output;
  EXPECT_EQ(rawLibraryLines(written.output), std::vector<std::string>{}) << written.output;
  EXPECT_EQ(written.output.find("libcamera: "), std::string::npos) << written.output;
  const std::string log = readFile(logFile);
  EXPECT_NE(log.find("libcamera v"), std::string::npos) << "libcamera logs there:\n" << log;
  const std::vector<std::string> routed = routedForms(log);

  const struct {
    const char* name;
    std::string target;
    std::string warning;  // the program's word on the choice, if any
  } cases[] = {
      {"a FIFO nobody reads", fifo, fifo + ": a FIFO that nobody reads"},
      {"empty", "", ""},
      {"a folder", dir.path(), dir.path() + ": a folder"},
      {"in a missing folder", dir.path() + "/missing/libcamera.log",
       dir.path() + "/missing/libcamera.log: No such file or directory"},
  };
  int run = 0;
  for (const auto& c : cases) {
    const QuietRun routing = startAndQuit(dir.path() + "/" + std::to_string(run++),
                                          {"LIBCAMERA_LOG_FILE=" + c.target, levels});
    EXPECT_TRUE(routing.ended) << c.name << ": " << routing.output;
    EXPECT_EQ(rawLibraryLines(routing.output), std::vector<std::string>{}) << c.name << "\n"
                                                                           << routing.output;
    for (const std::string& line : routed) {
      EXPECT_NE(routing.output.find(line + "\n"), std::string::npos)
          << c.name << ": " << line << "\n"
          << routing.output;
    }
    if (!c.warning.empty()) {
      EXPECT_NE(routing.output.find("OF_WARNING: libcamera: LIBCAMERA_LOG_FILE " + c.warning +
                                    "; its log comes here instead\n"),
                std::string::npos)
          << c.name << "\n"
          << routing.output;
    }
  }
}

TEST(QuietLibraries, AStartPrintsOnlyTheProgramsLinesWithOrWithoutLibcamera) {
  struct {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"the libcamera plug-in as installed", {}},
      {"no libcamera plug-in",
       {"GST_PLUGIN_FEATURE_RANK=libcameraprovider:NONE,libcamerasrc:NONE"}},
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
    EXPECT_EQ(rawLibraryLines(run.output()), std::vector<std::string>{}) << c.name << "\n"
                                                                         << run.output();
    EXPECT_NE(run.output().find("error: No catpure devices found"), std::string::npos)
        << c.name << ": no camera of any kind\n"
        << run.output();
  }
}
