// The kit's runner, log, clocks and data-path rules.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "AppGlobals.h"
#include "TestSupport.h"
#include "ofAppRunner.h"
#include "ofEvents.h"
#include "ofLog.h"
#include "ofUtils.h"

// The path is split at slashes, empty pieces and the last piece are dropped, and the rest is
// joined behind one leading slash. "//usr///local//bin/marbel-rowdrift" has the pieces usr, local,
// bin and marbel-rowdrift, so it gives "/usr/local/bin/". A relative path gains a leading slash
// too.
TEST(DataPath, ExecutableFolderKeepsEveryPieceButTheLast) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/Applications/Cam/Scanner.app/Contents/MacOS/Scanner",
       "/Applications/Cam/Scanner.app/Contents/MacOS/"},
      {"//usr///local//bin/marbel-rowdrift", "/usr/local/bin/"},
      {"/marbel-rowdrift", "/"},
      {"relative/dir/prog", "/relative/dir/"},
  };
  for (const auto& c : cases) EXPECT_EQ(ofExecutableFolder(c.path), c.folder) << c.path;
}

TEST(DataPath, RootIsTheExecutableFolderAndTheWorkingDirectoryMovesThere) {
  // readlink writes no terminator, so the array starts zeroed and the call is given one byte less
  // than its size.
  char exe[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
  const std::string folder = ofExecutableFolder(exe);
  ofSetDataPathRoot("data/");
  EXPECT_EQ(ofGetDataPathRoot(), folder + "data/");
  char cwd[PATH_MAX] = {};
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // getcwd ends without a slash, while the folder ends with one.
  EXPECT_EQ(std::string(cwd) + "/", folder);
}

TEST(DataPath, PathsAreRootedUnlessAbsoluteDriveLikeOrAlreadyRooted) {
  ofSetDataPathRoot("data/");
  const std::string root = ofGetDataPathRoot();
  // Only the full root counts as already rooted: "data/a.png" gets the root in front although the
  // root itself ends in "data/".
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"snapshot_0.png", root + "snapshot_0.png"},
      {"", root},
      {"/tmp/x.png", "/tmp/x.png"},
      {"C:x.png", "C:x.png"},
      {root + "a.png", root + "a.png"},
      {"data/a.png", root + "data/a.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(ofToDataPath(c.in), c.out) << c.in;
}

TEST(Log, PrintsPrefixMessageAndLineEndAtOrAboveTheThreshold) {
  // The expected text holds only at this threshold, which belongs to the whole process; a level
  // left changed by another test would stop this one here.
  ASSERT_EQ(ofGetLogLevel(), OF_LOG_WARNING);
  CapturedStdout out;
  ofLog(OF_LOG_VERBOSE, "dropped %d", 1);
  ofLog(OF_LOG_NOTICE, "dropped too");
  ofLog(OF_LOG_WARNING, "No camera settings to load");
  ofLog(OF_LOG_ERROR, "error saving image - pixels aren't allocated");
  // The message's own line end is kept and the log adds another, hence the empty line in the
  // expected text.
  ofLog(OF_LOG_FATAL_ERROR, "buffer too small; need size %u\n", 2048u);
  // A std::string is printed as it stands, not used as a format, so "%s" reaches the output.
  ofLog(OF_LOG_ERROR, std::string("plain %s text"));
  EXPECT_EQ(out.finish(),
            "OF_WARNING: No camera settings to load\n"
            "OF_ERROR: error saving image - pixels aren't allocated\n"
            "OF_FATAL_ERROR: buffer too small; need size 2048\n\n"
            "OF_ERROR: plain %s text\n");
}

TEST(Clocks, SystemTimeIsWallClockMillisecondsModulo2To32) {
  struct timeval before, after;
  gettimeofday(&before, nullptr);
  const unsigned int t = ofGetSystemTime();
  gettimeofday(&after, nullptr);
  // The sum is made in 64 bits and the cast keeps its low 32, the same modulo as the clock under
  // test.
  const unsigned int lo =
      static_cast<unsigned int>(before.tv_sec * 1000ULL + before.tv_usec / 1000);
  const unsigned int hi = static_cast<unsigned int>(after.tv_sec * 1000ULL + after.tv_usec / 1000);
  // Measured from lo in 32-bit arithmetic, so that a wrap of the clock between the two
  // readings changes nothing: t lies no further past lo than hi does.
  EXPECT_LE(static_cast<unsigned int>(t - lo), static_cast<unsigned int>(hi - lo))
      << "lo " << lo << ", t " << t << ", hi " << hi;
  // Had the clock stepped back, hi - lo would wrap to a huge number and the check above would
  // accept nearly any t.
  EXPECT_LT(static_cast<unsigned int>(hi - lo), 60000u)
      << "the wall clock jumped between the readings";
}

TEST(Clocks, ElapsedTimeStartsAtZeroAndAdvancesInMilliseconds) {
  ofResetElapsedTimeCounter();
  const float start = ofGetElapsedTimef();
  EXPECT_GE(start, 0.0f);
  EXPECT_LT(start, 0.5f);
  usleep(20000);
  const float later = ofGetElapsedTimef();
  // The bound lies one millisecond under the 20 ms sleep to leave room for rounding.
  EXPECT_GE(later, 0.019f);
  EXPECT_LT(later, 10.0f);
  // Whole milliseconds: the value times 1000 is an integer.
  EXPECT_FLOAT_EQ(later * 1000.0f, static_cast<float>(static_cast<int>(later * 1000.0f + 0.5f)));
}

namespace {

class RecordingApp : public ofBaseApp {
public:
  void exit() override { std::printf("[app exit]\n"); }
  ~RecordingApp() override { std::printf("[app deleted]\n"); }
};

void onExitEvent(ofEventArgs&) { std::printf("[exit event]\n"); }

}  // namespace

TEST(ExitHandler, ClosesTheLibrariesThenEndsNotifiesAndDeletesTheApplication) {
  AppGlobals globals(nullptr, new RecordingApp());
  ofEvents.exit += Poco::delegate(&onExitEvent);
  // The closing line is a notice, which the usual warning threshold would drop.
  ofSetLogLevel(OF_LOG_NOTICE);
  CapturedStdout out;
  ofExitCallback();
  const std::string text = out.finish();
  ofSetLogLevel(OF_LOG_WARNING);
  ofEvents.exit -= Poco::delegate(&onExitEvent);

  const size_t closing = text.find("OF_NOTICE: ofExitCallback: closing the media libraries");
  const size_t appExit = text.find("[app exit]");
  const size_t event = text.find("[exit event]");
  const size_t deleted = text.find("[app deleted]");
  // npos is the largest size_t, so without these checks a missing later marker would pass the
  // order comparisons.
  ASSERT_NE(closing, std::string::npos) << text;
  ASSERT_NE(appExit, std::string::npos) << text;
  ASSERT_NE(event, std::string::npos) << text;
  ASSERT_NE(deleted, std::string::npos) << text;
  EXPECT_LT(closing, appExit);
  EXPECT_LT(appExit, event);
  EXPECT_LT(event, deleted);
}

TEST(ExitHandler, WithoutAnApplicationOnlyTheLibrariesAreClosed) {
  AppGlobals globals(nullptr);
  ofEvents.exit += Poco::delegate(&onExitEvent);
  CapturedStdout out;
  ofExitCallback();
  ofEvents.exit -= Poco::delegate(&onExitEvent);
  // The exit event is sent even without an application. The closing notice is absent because the
  // threshold is back at warning.
  EXPECT_EQ(out.finish(), "[exit event]\n");
}
