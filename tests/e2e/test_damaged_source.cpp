// The real program on a video file cut short, as a user meets one: it plays on, looping
// what is left, and says its trouble in a few lines rather than a flood.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "CutShortClip.h"
#include "ProgramRun.h"
#include "RedirectedStderr.h"
#include "TestSupport.h"
#include "WindowPixels.h"

namespace {

// GLib's own writer puts "Domain-CRITICAL **:" or "Domain-WARNING **:" in its lines.
size_t glibLines(const std::string& text) { return countOf(text, " **: "); }

TEST(DamagedSource, ATruncatedVideoFileGivesAtMostAFewLinesWhileItLoops) {
  TempDir dir;
  const std::string clip = dir.path() + "/cut.webm";
  ASSERT_TRUE(makeCutShortClip(clip));
  const std::string errors = dir.path() + "/stderr.txt";
  const int errorsFd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(errorsFd, 0);
  std::unique_ptr<ProgramRun> run;
  {
    RedirectedStderr intoFile(errorsFd);
    run = std::make_unique<ProgramRun>(dir.path() + "/app",
                                       std::vector<std::string>{"--source", clip});
  }
  close(errorsFd);
  ASSERT_TRUE(run->waitForOutput("awakeFromNib\n")) << run->output();
  const std::string window = run->waitForWindow();
  ASSERT_FALSE(window.empty()) << run->output();

  // The part left lasts about a second and a half at 20 frames a second: 300 strip rows
  // loop it about ten times.
  const size_t linesAtStart = countOf(run->output(), "\n");
  const bool looped = waitUntil([&] { return stripRowsShown(window) >= 300; }, 120);
  ASSERT_TRUE(run->running()) << run->output();
  ASSERT_TRUE(looped) << stripRowsShown(window) << " rows\n" << run->output();
  ProgramRun::xdotool("key --window " + window + " Escape");
  // A loaded machine may take a while to close the media libraries.
  EXPECT_EQ(run->waitForExit(60.0), 0) << run->output();

  const std::string output = run->output();
  EXPECT_LE(countOf(output, "\n") - linesAtStart, 3u) << output;
  EXPECT_EQ(glibLines(readFile(errors)), 0u) << readFile(errors);
}

}  // namespace
