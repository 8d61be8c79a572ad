/*
 * Checks that lines raised by GLib, GStreamer, libcamera and ALSA come out as lines of the kit's
 * log, and that a run of equal lines shrinks to one line and a count. The folding is first tried
 * alone, with a clock set by hand. The routing tests then raise real library messages or write to
 * libcamera's log file, flush the router so that a pending count is printed, and compare the
 * captured output. Descriptors, routers and the log threshold are shared by the whole process, so
 * each capture is kept close to the lines it is about.
 */
#include <alsa/asoundlib.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CutShortClip.h"
#include "base/LogRepeatFolder.h"
#include "RedirectedStderr.h"
#include "TestSupport.h"
#include "capture/GLibLogRouter.h"
#include "capture/GstRuntime.h"
#include "capture/LibcameraLogRouter.h"
#include "sound/AlsaLogRouter.h"
#include "ofLog.h"
#include "ofVideoGrabber.h"

namespace {

// The comma expression makes the call part of static initialisation, so the temporary folder is in
// place before any test starts GStreamer or a grabber.
const bool configHomeReady = (useTemporaryConfigHome(), true);

using Clock = std::chrono::steady_clock;

// One step of a folder's input: a line at a time in seconds, or a flush when text is null.
struct Step {
  // Counted from the start of the case, not from the step before.
  int seconds;
  int level;
  const char* text;
};

struct FoldCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> said;  // level prefix and text of each line said
};

// The folder gets two callbacks: one receives each line it says, the other tells it the time. The
// second returns now, which the loop sets before each step, so a case covering minutes runs at
// once.
std::vector<std::string> runFolder(const std::vector<Step>& steps) {
  std::vector<std::string> said;
  Clock::time_point now{};
  LogRepeatFolder folder(
      [&](int level, const std::string& text) { said.push_back(ofLogPrefix(level) + text); },
      [&] { return now; });
  for (const Step& step : steps) {
    now = Clock::time_point{} + std::chrono::seconds(step.seconds);
    if (step.text == nullptr) {
      folder.flush();
    } else {
      folder.add(step.level, step.text);
    }
  }
  return said;
}

constexpr int E = OF_LOG_ERROR;
constexpr int W = OF_LOG_WARNING;

// Only neighbouring lines with the same level and text fold. In the case lasting minutes, the line
// at 0 s is said; those at 30, 59 and 60 s are the three repeats reported at 60 s, those at 61,
// 119 and 120 s the three reported at 120 s, and the one at 125 s is reported when "b" ends the
// run. The line that completes a minute is thus part of the count it triggers.
const FoldCase kFoldCases[] = {
    {"distinct lines all said",
     {{0, E, "a"}, {0, E, "b"}, {0, W, "b"}, {0, E, "a"}},
     {"OF_ERROR: a", "OF_ERROR: b", "OF_WARNING: b", "OF_ERROR: a"}},
    {"repeats counted when another line comes",
     {{0, E, "a"}, {1, E, "a"}, {2, E, "a"}, {3, E, "a"}, {4, E, "a"}, {5, W, "b"}},
     {"OF_ERROR: a", "OF_ERROR: a (repeated 4 times)", "OF_WARNING: b"}},
    {"one repeat",
     {{0, E, "a"}, {0, E, "a"}, {0, E, "b"}},
     {"OF_ERROR: a", "OF_ERROR: a (repeated 1 time)", "OF_ERROR: b"}},
    {"flush says the count, and the next line in full",
     {{0, E, "a"}, {0, E, "a"}, {0, E, "a"}, {0, 0, nullptr}, {0, 0, nullptr}, {0, E, "a"}},
     {"OF_ERROR: a", "OF_ERROR: a (repeated 2 times)", "OF_ERROR: a"}},
    {"flush without repeats says nothing", {{0, E, "a"}, {0, 0, nullptr}}, {"OF_ERROR: a"}},
    {"a run lasting minutes is said once a minute",
     {{0, E, "a"},
      {30, E, "a"},
      {59, E, "a"},
      {60, E, "a"},
      {61, E, "a"},
      {119, E, "a"},
      {120, E, "a"},
      {125, E, "a"},
      {126, W, "b"}},
     {"OF_ERROR: a", "OF_ERROR: a (repeated 3 times)", "OF_ERROR: a (repeated 3 times)",
      "OF_ERROR: a (repeated 1 time)", "OF_WARNING: b"}},
    {"a quiet minute between two lines says the count at once",
     {{0, E, "a"}, {1, E, "a"}, {200, E, "a"}},
     {"OF_ERROR: a", "OF_ERROR: a (repeated 2 times)"}},
};

TEST(LogRepeatFolder, SaysEachLineOnceAndCountsItsRepeats) {
  for (const FoldCase& c : kFoldCases) {
    EXPECT_EQ(runFolder(c.steps), c.said) << c.name;
  }
}

TEST(LogRepeatFolder, CountsEveryRepeatFromManyThreads) {
  std::vector<std::string> said;
  // The callback appends to said without a lock of its own, so the test also relies on the folder
  // calling it from one thread at a time.
  LogRepeatFolder folder([&](int, const std::string& text) { said.push_back(text); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) folder.add(E, "same");
    });
  }
  for (std::thread& thread : threads) thread.join();
  folder.flush();
  // Four threads add 5000 lines each: of the 20000, one is said and 19999 are counted.
  EXPECT_EQ(said, (std::vector<std::string>{"same", "same (repeated 19999 times)"}));
}

class GLibLogRouting : public ::testing::Test {
protected:
  void SetUp() override {
    std::string reason;
    ASSERT_TRUE(GstRuntime::initialise(reason)) << reason;
    // Ends any run left by an earlier test; otherwise the first line here could be taken for a
    // repeat of it and only counted.
    GLibLogRouter::flush();
  }
};

// GStreamer's own check of a zero denominator: the line a damaged file raised once per frame.
void raiseDenominatorCritical() { gst_util_uint64_scale(1, 1, 0); }

// "GStreamer" is the log domain, and the function name with its underscore comes from the
// library's own check.
const std::string kDenominatorLine =
    "OF_ERROR: GStreamer: _gst_util_uint64_scale: assertion 'denom != 0' failed";

TEST_F(GLibLogRouting, GStreamerCriticalsFromManyThreadsBecomeOneLineAndACount) {
  CapturedStdout out;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 250; ++i) raiseDenominatorCritical();
    });
  }
  for (std::thread& thread : threads) thread.join();
  // A different line ends the run, so the count must come out before it: 4 times 250 criticals are
  // one line and 999 repeats.
  g_log("GLib-GObject", G_LOG_LEVEL_WARNING, "something else");
  GLibLogRouter::flush();
  EXPECT_EQ(out.finish(), kDenominatorLine + "\n" + kDenominatorLine +
                              " (repeated 999 times)\n"
                              "OF_WARNING: GLib-GObject: something else\n");
}

TEST_F(GLibLogRouting, LevelsMapToTheKitsAndLinesBelowTheThresholdNeitherShowNorSplitARun) {
  CapturedStdout out;
  g_log("mr-test", G_LOG_LEVEL_CRITICAL, "critical %d\n", 1);
  // This line is dropped before it reaches the folding, so the criticals on either side of it
  // still form one run.
  g_log("mr-test", G_LOG_LEVEL_MESSAGE, "a message, below the warning threshold");
  g_log("mr-test", G_LOG_LEVEL_CRITICAL, "critical %d\n", 1);
  g_log("mr-test", G_LOG_LEVEL_WARNING, "warning");
  // Without a domain the line is named "GLib log" instead.
  g_log(nullptr, G_LOG_LEVEL_WARNING, "from no domain");
  g_log("mr-test", G_LOG_LEVEL_DEBUG, "debug stays with GLib");
  GLibLogRouter::flush();
  EXPECT_EQ(out.finish(),
            "OF_ERROR: mr-test: critical 1\n"
            "OF_ERROR: mr-test: critical 1 (repeated 1 time)\n"
            "OF_WARNING: mr-test: warning\n"
            "OF_WARNING: GLib log: from no domain\n");
}

// A thread that keeps its own lines for later still shows a library's lines at once.
TEST_F(GLibLogRouting, ACollectingThreadKeepsOnlyItsOwnLines) {
  CapturedStdout out;
  std::string kept;
  std::thread worker([&] {
    // The collector takes what this thread logs through ofLog. The critical is raised on the same
    // thread, yet must still go to standard output.
    ofLogCollector collector;
    raiseDenominatorCritical();
    ofLog(OF_LOG_ERROR, "worker: its own line");
    kept = collector.take();
  });
  worker.join();
  EXPECT_EQ(kept, "OF_ERROR: worker: its own line\n");
  // No flush is needed, because the first line of a run is said at once.
  EXPECT_EQ(out.finish(), kDenominatorLine + "\n");
}

TEST_F(GLibLogRouting, ATruncatedVideoFileLoopsWithAtMostAFewLines) {
  TempDir dir;
  const std::string clip = dir.path() + "/cut.webm";
  ASSERT_TRUE(makeCutShortClip(clip));
  ofVideoGrabber grabber;
  ofVideoGrabber::setSourceOverride(clip);
  {
    // Lines printed while the clip opens are captured apart, so they do not count towards the
    // limit below.
    CapturedStdout opening;
    grabber.initGrabber(640, 480, false);
    ASSERT_TRUE(grabber.bGrabberInited) << opening.finish();
  }

  // The part left holds some 26 frames at 20 fps: six seconds play it through several times.
  CapturedStdout out;
  int frames = 0;
  {
    RedirectedStderr both(1);  // lines that bypass the kit's log count too
    const auto end = Clock::now() + std::chrono::seconds(6);
    while (Clock::now() < end) {
      grabber.grabFrame();
      if (grabber.isFrameNew()) ++frames;
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    // Flushed while both captures still stand, so that a pending count is among the lines counted.
    GLibLogRouter::flush();
  }
  const std::string printed = out.finish();
  // The override is static and would otherwise apply to grabbers made later in the process.
  ofVideoGrabber::setSourceOverride("");
  EXPECT_LE(countOf(printed, "\n"), 3u) << printed;
  EXPECT_TRUE(grabber.bGrabberInited) << printed;
  // One pass gives about 26 frames, so more than 30 can only come from a second pass.
  EXPECT_GT(frames, 30) << "the clip should have started over";
}

}  // namespace

namespace {

// Standard output or error sent to a file while it lives, readable meanwhile.
class FdToFile {
public:
  // The descriptor itself is redirected, so text that a library writes past stdio is caught as
  // well. Buffered text is flushed first because it belongs to the old target.
  explicit FdToFile(int which) : fd(which) {
    std::fflush(nullptr);
    const int file = ::open((dir.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The copy must be taken before dup2, which closes what fd referred to.
    saved = dup(fd);
    dup2(file, fd);
    ::close(file);
  }
  ~FdToFile() { finish(); }
  std::string text() {
    std::fflush(nullptr);
    return readFile(dir.path() + "/out");
  }
  std::string finish() {
    // Read before the descriptor is put back, since reading flushes stdio and that text belongs in
    // the file.
    const std::string all = text();
    if (saved >= 0) {
      dup2(saved, fd);
      ::close(saved);
      // Marks the descriptor as restored, so the destructor's call after an explicit finish only
      // reads the file again.
      saved = -1;
    }
    return all;
  }

private:
  TempDir dir;
  int fd;
  int saved = -1;
};

}  // namespace

// libcamera's log, as its GStreamer plug-in would print it, becomes the kit's lines.
TEST(LibcameraLogRouting, EachLineKeepsItsLevelAndNamesLibcameraAndItsPart) {
  // A line holds the time, the thread's number, sometimes a bracketed name, the level, the part,
  // the source position and the message. Only the part and the message are kept. FATAL becomes an
  // error and INFO and DEBUG become verbose; a line of another shape is passed on whole as a
  // warning.
  struct {
    const char* line;
    int level;
    const char* text;
  } cases[] = {
      {"[1:15:36.045840732] [4916]  WARN IPAManager ipa_manager.cpp:154 No IPA found in '/usr/lib'",
       OF_LOG_WARNING, "libcamera: IPAManager: No IPA found in '/usr/lib'"},
      {"[0:00:01.000000000] [77] ERROR Camera camera.cpp:1010 Camera in Configured state trying "
       "queueRequest()",
       OF_LOG_ERROR, "libcamera: Camera: Camera in Configured state trying queueRequest()"},
      {"[0:00:01.000000000] [77] [thread]  FATAL V4L2 v4l2_device.cpp:12 gone", OF_LOG_ERROR,
       "libcamera: V4L2: gone"},
      {"[1:15:36.045978193] [4916]  INFO Camera camera_manager.cpp:299 libcamera v0.0.3",
       OF_LOG_VERBOSE, "libcamera: Camera: libcamera v0.0.3"},
      {"[0:00:01.0] [1] DEBUG RPI raspberrypi.cpp:1 tuning", OF_LOG_VERBOSE,
       "libcamera: RPI: tuning"},
      {"something else entirely", OF_LOG_WARNING, "libcamera: something else entirely"},
  };
  for (const auto& c : cases) {
    const LibcameraLogRouter::Line line = LibcameraLogRouter::parse(c.line);
    EXPECT_EQ(line.level, c.level) << c.line;
    EXPECT_EQ(line.text, c.text) << c.line;
  }
}

// Through the file libcamera is told to log to: warnings folded, informational lines dropped.
TEST(LibcameraLogRouting, WhatLibcameraWritesComesOutAsFoldedKitLinesAndNothingOnStandardError) {
  std::string reason;
  // Must come before getenv: the variable is expected to be set by the time GStreamer has started.
  ASSERT_TRUE(GstRuntime::initialise(reason)) << reason;
  const char* path = std::getenv("LIBCAMERA_LOG_FILE");
  ASSERT_NE(path, nullptr) << "libcamera is pointed at the kit's log before GStreamer starts";
  FdToFile err(2);
  FdToFile out(1);
  {
    // Opened for appending, so nothing already in the file is cut off; the end of the block closes
    // the stream and writes out its buffer.
    std::ofstream log(path, std::ios::app);
    for (int i = 0; i < 3; ++i)
      log << "[0:00:01.1] [9]  WARN IPAManager ipa_manager.cpp:154 No IPA found\n";
    // Dropped as verbose, so it is the error after it that ends the run of three warnings and
    // brings out "repeated 2 times".
    log << "[0:00:01.2] [9]  INFO Camera camera_manager.cpp:299 libcamera v0.0.3\n";
    log << "[0:00:01.3] [9] ERROR Camera camera.cpp:1 broken\n";
  }
  const std::string expected =
      "OF_WARNING: libcamera: IPAManager: No IPA found\n"
      "OF_WARNING: libcamera: IPAManager: No IPA found (repeated 2 times)\n"
      "OF_ERROR: libcamera: Camera: broken\n";
  // The lines arrive some time after they are written, so the output is polled until it is long
  // enough. If the wait runs out, the comparison below shows what did arrive.
  waitUntil([&] { return out.text().size() >= expected.size(); }, 10);
  LibcameraLogRouter::flush();
  EXPECT_EQ(out.finish(), expected);
  EXPECT_EQ(err.finish(), "");
}

// Where the user may point libcamera's log: only somewhere it can write without waiting
// and without falling back to standard error.
TEST(LibcameraLogRouting, TakesALogFileOnlyWhereLibcameraCanWriteWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  const std::string existing = dir.path() + "/existing.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(writeFile(existing, "earlier\n"));
  // A usable target leaves the reason empty. "syslog" is accepted as a word, not looked up as a
  // path.
  const struct {
    std::string target;
    bool usable;
    const char* reason;
  } cases[] = {
      {"", false, "empty"},
      {dir.path(), false, "a folder"},
      {dir.path() + "/", false, "a folder"},
      {dir.path() + "/missing/libcamera.log", false, "No such file or directory"},
      {existing + "/libcamera.log", false, "Not a directory"},
      {fifo, false, "a FIFO that nobody reads"},
      {existing, true, ""},
      {dir.path() + "/new.log", true, ""},
      {"syslog", true, ""},
      {"/dev/null", true, ""},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(LibcameraLogRouter::canLogTo(c.target, reason), c.usable) << c.target;
    EXPECT_EQ(reason, c.reason) << c.target;
  }
  EXPECT_EQ(readFile(existing), "earlier\n") << "only looked at";
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/new.log")) << "only looked at";

  // Someone reads the FIFO: then libcamera can write to it.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // A non-blocking open for reading succeeds without a writer, whereas opening a FIFO for writing
  // waits for a reader; that is why the same FIFO was refused above.
  ASSERT_GE(reader, 0);
  std::string reason;
  EXPECT_TRUE(LibcameraLogRouter::canLogTo(fifo, reason)) << reason;
  ::close(reader);
}

// ALSA's messages, here from opening a device that does not exist.
TEST(AlsaLogRouting, MessagesNameAlsaAndItsFunctionAndAProbesAreHeldToTheFirst) {
  AlsaLogRouter::install();
  auto openMissing = [] {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "marbel_rowdrift_missing", SND_PCM_STREAM_PLAYBACK, 0) == 0)
      snd_pcm_close(pcm);
  };
  FdToFile err(2);
  FdToFile out(1);
  openMissing();
  // From here until release, messages are kept back: the first is remembered, and each one is
  // counted.
  AlsaLogRouter::hold();
  openMissing();
  openMissing();
  int held = 0;
  const std::string first = AlsaLogRouter::release(held);
  // Taken after release, so the single line expected below also shows that release prints nothing
  // itself. That line comes from the call before hold; the two held calls appear only in the count
  // and in the returned text, which has no level prefix.
  const std::string printed = out.finish();
  EXPECT_EQ(err.finish(), "");
  EXPECT_EQ(printed,
            "OF_WARNING: ALSA: snd_pcm_open_noupdate: Unknown PCM marbel_rowdrift_missing\n");
  EXPECT_EQ(held, 2);
  EXPECT_EQ(first, "ALSA: snd_pcm_open_noupdate: Unknown PCM marbel_rowdrift_missing");
}
