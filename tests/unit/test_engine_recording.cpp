// Recording the long strip from the engine on real GStreamer frames: the PNGs hold exactly
// the rows the strip received, and a nearly full disk stops the recording and pauses
// auto-save without losing a row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "AppGlobals.h"
#include "EngineFixture.h"
#include "PngFiles.h"
#include "RecordingFinisher.h"
#include "SmallFileSystem.h"
#include "TestSupport.h"
#include "ofAppRunner.h"
#include "ofStatusLine.h"
#include "ofVideoGrabber.h"
#include "testApp.h"

namespace fs = std::filesystem;

namespace {

const int kW = 640, kH = 480;
const size_t kRowBytes = kW * 3;

// Camera pixel (x, y): red and green name the row, blue the column.
void cameraPixel(int x, int y, unsigned char* rgb) {
  rgb[0] = static_cast<unsigned char>(y & 0xFF);
  rgb[1] = static_cast<unsigned char>((y >> 8) * 100 + 50);
  rgb[2] = static_cast<unsigned char>(x & 0xFF);
}

using Rows = std::vector<std::vector<unsigned char>>;

std::vector<std::string> longStripsIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("strip_", 0) == 0) found.push_back(e.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

Rows rowsOf(const DecodedPng& png) {
  Rows rows;
  for (int y = 0; y < png.height; ++y) {
    const auto at = png.rgb.begin() + static_cast<long>(y) * kRowBytes;
    rows.emplace_back(at, at + kRowBytes);
  }
  return rows;
}

class EngineRecording : public EngineFixture {
protected:
  void SetUp() override {
    EngineFixture::SetUp();
    png = dir.path() + "/rows.png";
    writePng(png, kW, kH, cameraPixel);
    RecordingFinisher::takeFinished();
  }

  void start(const std::string& dataFolder) {
    useDataFolder(dataFolder);
    startOn(app, stillPictureSource(png, 500, false));
    if (HasFatalFailure()) return;
    // Every strip row a different camera row.
    app.toggleMoveScanLine(1);
  }
  // Runs ticks until n new frames; the rows the strip received go to received.
  void frames(int n, Rows* received = nullptr) {
    runFrames(app, n, [&] {
      if (received == nullptr) return;
      const unsigned char* row = app.stripImage.getPixels() + app.rowIndex * kRowBytes;
      received->emplace_back(row, row + kRowBytes);
    });
  }

  std::string png;
  testApp app;
};

}  // namespace

// Switched on with no camera open, the recording waits for frames; the status line keeps
// saying why none come.
TEST_F(EngineRecording, ARecordingWithoutACameraLeavesWhyInTheStatusLine) {
  useDataFolder(dir.path() + "/data");
  fs::create_directories(dir.path() + "/data");
  for (const std::string& source :
       {dir.path() + "/missing.mp4", std::string("nosuchsourceelement"), png + ".webm"}) {
    SCOPED_TRACE(source);
    testApp none;
    ofVideoGrabber::setSourceOverride(source);
    std::string printed;
    {
      CapturedStdout out;
      none.setup();
      none.toggleRecording(1);
      for (int tick = 0; tick < 20; ++tick) {
        none.update();
        usleep(1000);
      }
      printed = out.finish();
    }
    ASSERT_FALSE(none.grabber.bGrabberInited) << printed;
    EXPECT_TRUE(none.bRecording);
    EXPECT_EQ(ofGetStatusText().rfind("Cannot open " + source + ": ", 0), 0u)
        << ofGetStatusText() << "\n"
        << printed;
    none.toggleRecording(0);
  }
}

TEST_F(EngineRecording, EachRecordingHoldsTheRowsTheStripReceivedAcrossWraps) {
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  start(data);
  frames(30);
  Rows first, second;
  app.toggleRecording(1);
  EXPECT_TRUE(app.bRecording);
  frames(900, &first);
  EXPECT_EQ(ofGetStatusText().rfind("Recording 0:", 0), 0u) << ofGetStatusText();
  EXPECT_NE(ofGetStatusText().find(" rows"), std::string::npos) << ofGetStatusText();
  app.toggleRecording(0);
  EXPECT_FALSE(app.bRecording);
  frames(50);
  usleep(2000);  // a new millisecond for the second name
  app.toggleRecording(1);
  frames(800, &second);
  app.toggleRecording(0);

  RecordingFinisher::waitUntilIdle();
  CapturedStdout out;
  app.update();
  EXPECT_EQ(out.finish().find("OF_ERROR"), std::string::npos);
  EXPECT_EQ(ofGetStatusText().rfind("Saved strip_", 0), 0u) << ofGetStatusText();
  const std::vector<std::string> strips = longStripsIn(data);
  ASSERT_EQ(strips.size(), 2u);
  const Rows expected[] = {first, second};
  for (int i = 0; i < 2; ++i) {
    const DecodedPng decoded = readPng(strips[i]);
    ASSERT_TRUE(decoded.ok) << strips[i];
    EXPECT_EQ(decoded.width, kW);
    ASSERT_EQ(decoded.height, static_cast<int>(expected[i].size())) << strips[i];
    EXPECT_TRUE(rowsOf(decoded) == expected[i]) << strips[i];
  }
}

// An earlier run's recording is said as it is recovered, and so is a row file that stays
// behind (one marked immutable stands for another user's file in a shared folder).
TEST_F(EngineRecording, ARecoveredRecordingIsSaidAndSoIsARowFileThatCannotBeRemoved) {
  const std::string data = dir.path() + "/data";
  fs::create_directory(data);
  const std::string rowFile = data + "/.recording-77.rows";
  std::string content(64, '\0');
  content.replace(0, 8, "MRROWS01");
  content[8] = static_cast<char>(kW & 0xFF);
  content[9] = static_cast<char>(kW >> 8);
  content.replace(16, 17, "strip_77_long.png");
  content += std::string(3 * kRowBytes, '\x7f');
  ASSERT_TRUE(writeFile(rowFile, content));
  const ImmutableFile immutable(rowFile);
  if (!immutable.marked()) GTEST_SKIP() << "no file can be marked immutable here";

  start(data);
  CapturedStdout out;
  RecordingFinisher::recoverOrphans(data);
  ASSERT_TRUE(ticksUntil(app, [] { return ofGetStatusText().rfind("Recovered ", 0) == 0; }));
  const std::string said = out.finish();
  EXPECT_EQ(ofGetStatusText(), "Recovered strip_77_long.png (3 rows)");
  EXPECT_EQ(said, "Recovered strip_77_long.png (3 rows)\nOF_ERROR: recording: " + rowFile +
                      ": cannot be removed: Operation not permitted\n");
}

TEST_F(EngineRecording, ANearlyFullDiskStopsTheRecordingPausesAutoSaveAndBothComeBack) {
  SmallFileSystem small("8m");
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  start(small.path());
  frames(10);
  Rows received;
  app.toggleRecording(1);
  app.toggleAutoSave(1);
  frames(100, &received);
  // Below 2 % of 8 MB free: low for the watch, though a few rows still fit.
  ASSERT_TRUE(small.fill(100 * 1024));

  CapturedStdout out;
  ASSERT_TRUE(ticksUntil(app, [&] { return !app.bRecording; }));
  // Rows go on into the strip until the watch sees the disk; those are the last recorded.
  // The next wrap's auto-save finds no room.
  const int untilWrap = 700 - app.rowIndex + 1;
  frames(untilWrap);
  std::string said = out.finish();
  // The watch or, when rows came faster than it looks, the failed write says so: once.
  // (The data root climbs to / first: the paths end in the folder's own.)
  EXPECT_EQ(countOf(said, "OF_ERROR: recording: "), 1u) << said;
  EXPECT_EQ(countOf(said, "OF_ERROR: auto-save: "), 1u) << said;
  // A few KiB free, said in KiB (or bytes): "0 MB" would tell of a full disk.
  const std::string full = small.path() + ": disk nearly full (";
  const std::regex pausedTail(R"(^\d+ (KiB|bytes) free\): auto-save paused\n)");
  int paused = 0;
  for (size_t at = said.find(full); at != std::string::npos; at = said.find(full, at + 1))
    if (std::regex_search(said.substr(at + full.size()), pausedTail)) ++paused;
  EXPECT_EQ(paused, 1) << said;
  EXPECT_EQ(countOf(said, "OF_ERROR"), 2u) << said;
  EXPECT_EQ(countOf(said, "take capture"), 0u) << said;
  EXPECT_EQ(ofGetStatusText(), "Disk nearly full: auto-save paused");
  EXPECT_TRUE(longStripsIn(small.path()).empty());

  CapturedStdout back;
  small.freeSpace();
  ASSERT_TRUE(ticksUntil(app, [&] { return !longStripsIn(small.path()).empty(); }));
  RecordingFinisher::waitUntilIdle();
  app.update();
  said = back.finish();
  EXPECT_EQ(countOf(said, small.path() + ": "), 1u) << said;
  EXPECT_EQ(countOf(said, "OF_WARNING: auto-save: "), 1u) << said;
  EXPECT_EQ(countOf(said, "auto-save resumed\n"), 1u) << said;
  EXPECT_EQ(said.find("OF_ERROR"), std::string::npos) << said;

  const std::vector<std::string> strips = longStripsIn(small.path());
  ASSERT_EQ(strips.size(), 1u);
  const Rows recorded = rowsOf(readPng(strips[0]));
  // Every row up to the stop, in order: the first 100 at least.
  ASSERT_GE(recorded.size(), received.size());
  EXPECT_TRUE(std::equal(received.begin(), received.end(), recorded.begin()));

  // Auto-save works again at the next wrap.
  CapturedStdout later;
  frames(701);
  EXPECT_EQ(countOf(later.finish(), "take capture"), 1u);
  app.waitForSnapshots();
  app.toggleAutoSave(0);
}
