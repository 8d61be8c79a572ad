// When each line was taken: a recording's pictures say it in a text chunk read back with
// libpng and, when asked, in a CSV beside each picture, crash-safe like the picture; the
// strip on screen knows its oldest and newest lines; a hover shows over the status line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LineTime.h"
#include "PngFiles.h"
#include "RecordingFinisher.h"
#include "StripRecorder.h"
#include "StripTimes.h"
#include "TestSupport.h"
#include "ofStatusLine.h"

namespace fs = std::filesystem;

namespace {

const int kLinePixels = 4;
// 2027-01-03 12:03:44.512 UTC, and a 30 fps source's frames after it.
const long long kStart = 1798977824512000000LL;
const long long kFrame = 33333333LL;
const FrameRate kThirty{30, 1};

// The test's times are said in UTC; each case runs in a process of its own.
void sayTimesInUtc() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Hands count lines to recorder, line n taken at kStart + n frames.
void addTimedLines(StripRecorder& recorder, bool columns, int count) {
  const std::vector<unsigned char> pixels(kLinePixels * 3, 0x80);
  for (int n = 0; n < count; ++n) {
    recorder.setLineTime(kStart + n * kFrame, kThirty, 1);
    if (columns) {
      recorder.addColumn(pixels.data(), 3);
    } else {
      recorder.addRow(pixels.data());
    }
  }
}

// The CSV of lines first..first + count - 1 as the recording took them.
std::string expectedCsv(int first, int count) {
  const char* const ms[] = {"0.000", "33.333", "66.666", "99.999"};
  const char* const clock[] = {"44.512", "44.545", "44.578", "44.611", "44.645", "44.678"};
  std::string csv = "line,ms_since_start,wall_clock\n";
  for (int i = 0; i < count; ++i) {
    csv += std::to_string(i) + "," + ms[i] + ",2027-01-03T12:03:" + clock[first + i] + "+00:00\n";
  }
  return csv;
}

class LineTimesRecording : public ::testing::Test {
protected:
  void SetUp() override {
    sayTimesInUtc();
    RecordingFinisher::takeFinished();
  }
  TempDir dir;
};

}  // namespace

TEST_F(LineTimesRecording, EachPictureSaysWhenItsFirstLineWasTakenAndItsCsvGivesEveryLine) {
  struct {
    const char* what;
    bool columns;
    int perPicture;
    bool sidecars;
    std::vector<int> pieces;  // the lines of each picture
  } cases[] = {
      {"rows", false, 0, true, {3}},
      {"columns in two pictures", true, 4, true, {4, 2}},
      {"rows without --line-times", false, 0, false, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    int total = 0;
    for (int lines : c.pieces) total += lines;
    {
      StripRecorder recorder(StripRecorder::kLinesPerFile,
                             c.perPicture > 0 ? c.perPicture : StripRecorder::kColumnsPerPicture);
      recorder.setSidecars(c.sidecars);
      std::string reason;
      ASSERT_TRUE(c.columns ? recorder.startColumns(folder.path(), kLinePixels, reason)
                            : recorder.start(folder.path(), kLinePixels, reason))
          << reason;
      addTimedLines(recorder, c.columns, total);
      recorder.stop();
    }
    RecordingFinisher::waitUntilIdle();
    const std::vector<RecordingResult> results = RecordingFinisher::takeFinished();
    ASSERT_EQ(results.size(), c.pieces.size());
    std::vector<std::string> expectedNames;
    int first = 0;
    for (size_t i = 0; i < results.size(); ++i) {
      ASSERT_TRUE(results[i].ok) << results[i].reason;
      const std::string text = pngText(results[i].path, "Line times");
      EXPECT_NE(text.find("Start: " + LineTime::iso(kStart + first * kFrame) + "\n"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("Frame rate: 30/1\n"), std::string::npos) << text;
      const std::string csv = fs::path(results[i].path).replace_extension(".csv");
      expectedNames.push_back(fs::path(results[i].path).filename());
      if (c.sidecars) {
        EXPECT_EQ(readFile(csv), expectedCsv(first, c.pieces[i]));
        EXPECT_EQ(results[i].timesFile, csv);
        expectedNames.push_back(fs::path(csv).filename());
      }
      first += c.pieces[i];
    }
    std::sort(expectedNames.begin(), expectedNames.end());
    // The times waited beside the lines, and went with them.
    EXPECT_EQ(namesIn(folder.path()), expectedNames);
  }
}

// A kill during the recording leaves lines and times for the next start; a kill after the
// picture was put in place, before its CSV, leaves the picture alone, and the next start
// writes the CSV without writing the picture again.
TEST_F(LineTimesRecording, AKillLeavesNoCsvWithoutItsPictureAndTheNextStartWritesIt) {
  const int recorded = 3;
  RecordingFinisher::waitUntilIdle();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StripRecorder recorder;
    recorder.setSidecars(true);
    std::string reason;
    if (!recorder.start(dir.path(), kLinePixels, reason)) _exit(2);
    addTimedLines(recorder, false, recorded);
    const size_t bytes = 64 + recorded * kLinePixels * 3;
    while (true) {
      for (const auto& e : fs::directory_iterator(dir.path())) {
        std::error_code ec;
        if (e.path().extension() == ".rows" && fs::file_size(e.path(), ec) == bytes) raise(SIGKILL);
      }
      usleep(1000);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::string kept = dir.path() + "/kept";
  fs::create_directory(kept);
  for (const std::string& name : namesIn(dir.path())) {
    if (name != "kept") fs::copy_file(dir.path() + "/" + name, kept + "/" + name);
  }
  for (const std::string& name : namesIn(kept)) EXPECT_EQ(name.find(".csv"), std::string::npos);

  ASSERT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  RecordingFinisher::waitUntilIdle();
  std::vector<RecordingResult> results = RecordingFinisher::takeFinished();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].reason;
  const std::string csv = fs::path(results[0].path).replace_extension(".csv");
  EXPECT_EQ(readFile(csv), expectedCsv(0, recorded));

  // The state of a kill between the picture and its CSV: the picture in place, the lines
  // and times still there.
  const std::string picture = readFile(results[0].path);
  fs::remove(csv);
  for (const std::string& name : namesIn(kept))
    fs::copy_file(kept + "/" + name, dir.path() + "/" + name);
  fs::remove_all(kept);
  ASSERT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  RecordingFinisher::waitUntilIdle();
  results = RecordingFinisher::takeFinished();
  EXPECT_TRUE(results.empty()) << "a picture in place was written again";
  EXPECT_EQ(readFile(csv), expectedCsv(0, recorded));
  EXPECT_EQ(readFile(fs::path(csv).replace_extension(".png")), picture);
  EXPECT_EQ(namesIn(dir.path()).size(), 2u);
}

// The strip on screen: a snapshot says its oldest line (after the newest once it wrapped)
// and its newest; a hover says the line and its time.
TEST(StripTimes, ASnapshotSaysWhereTheOldestAndNewestLinesLieAndAHoverTheLinesTime) {
  sayTimesInUtc();
  struct {
    const char* what;
    int frames;  // frames written, one line each, into a strip of 5
    const char* lines;
    const char* start;
  } cases[] = {
      {"before the first wrap", 3, "Lines: rows, oldest 0, newest 2, time running down\n",
       "44.512"},
      {"wrapped", 7,
       "Lines: rows, oldest 2, newest 1, time running down from the oldest to the end, then on "
       "from 0\n",
       "44.578"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StripTimes times;
    times.reset(5);
    EXPECT_EQ(times.pngText(kThirty, 1, false), "");
    for (int n = 0; n < c.frames; ++n) times.stamp({n % 5, 1}, kStart + n * kFrame);
    const std::string text = times.pngText(kThirty, 1, false);
    EXPECT_NE(text.find(std::string("Start: 2027-01-03T12:03:") + c.start + "+00:00\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(c.lines), std::string::npos) << text;
  }
  StripTimes times;
  times.reset(700);
  EXPECT_EQ(times.describe(412, false), "Row 412");
  times.stamp({412, 1}, kStart);
  EXPECT_EQ(times.describe(412, false), "Row 412 \u00b7 12:03:44.512");
  EXPECT_EQ(times.describe(412, true), "Column 412 \u00b7 12:03:44.512");
}

TEST(StatusHover, ShowsOverTheStatusAndLeavingShowsTheLatestStatus) {
  std::vector<std::string> shown;
  ofSetStatusListener([&](const std::string& text) { shown.push_back(text); });
  ofSetStatusText("Camera: test");
  ofSetStatusHover("Row 1 \u00b7 12:00:00.000");
  ofSetStatusText("Recording 0:01, 30 rows");
  EXPECT_EQ(ofGetStatusText(), "Row 1 \u00b7 12:00:00.000");
  ofEndStatusHover();
  EXPECT_EQ(ofGetStatusText(), "Recording 0:01, 30 rows");
  EXPECT_EQ(shown, (std::vector<std::string>{"Camera: test", "Row 1 \u00b7 12:00:00.000",
                                             "Recording 0:01, 30 rows"}));
  ofSetStatusListener(nullptr);
}
