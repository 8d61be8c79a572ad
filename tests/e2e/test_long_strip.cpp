// Recording the long strip in the real program: Ctrl+R starts and stops it, the end of the
// program finishes it, --record starts it, a recording killed with SIGKILL is finished at
// the next start, and an earlier run's recording does not hold up the end of the program;
// a column slit's recording holds its strip columns, time running left to right; a video
// file's recording holds every frame from its first, loop after loop.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CutShortClip.h"
#include "PngFiles.h"
#include "ProgramRun.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

const char* const kSource = "videotestsrc pattern=ball is-live=true";
// Colour bars that move 2 pixels to the left every frame, 30 frames a second: every row
// has bright bytes, and each row is the one before it moved by 2 pixels a frame.
const char* const kMovingBars =
    "videotestsrc pattern=smpte horizontal-speed=2 is-live=true ! "
    "video/x-raw,format=RGB,framerate=30/1";
const int kWidth = 640;
const size_t kRowBytes = kWidth * 3;
const size_t kHeaderBytes = 64;
const double kWait = 30.0;

std::vector<std::string> named(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

size_t rowsIn(const std::string& rowFile) {
  std::error_code ec;
  const auto size = fs::file_size(rowFile, ec);
  return ec || size < kHeaderBytes ? 0 : (size - kHeaderBytes) / kRowBytes;
}

// How many pixels row b lies to the left of row a (b[x] == a[x + s]), up to 200; -1 when
// it is no moved copy of a.
int shiftBetween(const unsigned char* a, const unsigned char* b) {
  const size_t span = 400 * 3;
  for (int s = 0; s <= 200; ++s) {
    if (std::equal(b, b + span, a + s * 3)) return s;
  }
  return -1;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string focusedWindow(ProgramRun& run) {
  const std::string window = run.waitForWindow();
  if (!window.empty()) ProgramRun::xdotool("windowfocus --sync " + window);
  return window;
}

// True once the recording in data holds at least rows rows, within the wait.
bool recordingHolds(const std::string& data, size_t rows) {
  return waitUntil(
      [&] {
        const auto files = named(data, ".recording-");
        return !files.empty() && rowsIn(files[0]) >= rows;
      },
      kWait);
}

// Waits until the run's recording holds at least rows rows, ends the program with Escape
// and reads the one long strip it finished; ok false, after saying why, when a step failed.
DecodedPng recordedStrip(ProgramRun& run, const std::string& data, size_t rows) {
  const std::string window = focusedWindow(run);
  EXPECT_FALSE(window.empty()) << run.output();
  if (window.empty()) return {};
  const bool held = recordingHolds(data, rows);
  EXPECT_TRUE(held) << run.output();
  if (!held) return {};
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(60), 0) << run.output();
  const std::vector<std::string> strips = named(data, "strip_");
  EXPECT_EQ(strips.size(), 1u) << run.output();
  if (strips.size() != 1) return {};
  return readPng(strips[0]);
}

}  // namespace

TEST(LongStrip, CtrlRRecordsAndTheEndOfTheProgramFinishesARecordingStillRunning) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  ProgramRun run(dir.path(), {"--source", kSource});
  ASSERT_FALSE(focusedWindow(run).empty()) << run.output();
  ProgramRun::xdotool("key ctrl+r");
  ASSERT_TRUE(recordingHolds(data, 20)) << run.output();
  ProgramRun::xdotool("key ctrl+r");
  ASSERT_TRUE(waitUntil([&] { return named(data, "strip_").size() == 1; }, kWait)) << run.output();
  EXPECT_TRUE(run.running());

  ProgramRun::xdotool("key ctrl+r");
  ASSERT_TRUE(recordingHolds(data, 20)) << run.output();
  ASSERT_TRUE(run.sendSignal(SIGTERM));
  EXPECT_EQ(run.waitForExit(60), 0) << run.output();

  const std::vector<std::string> strips = named(data, "strip_");
  ASSERT_EQ(strips.size(), 2u) << run.output();
  for (const std::string& path : strips) {
    EXPECT_NE(path.find("_long.png"), std::string::npos) << path;
    const DecodedPng png = readPng(path);
    EXPECT_TRUE(png.ok) << path;
    EXPECT_EQ(png.width, 640);
    EXPECT_GE(png.height, 20) << path;
  }
  EXPECT_TRUE(named(data, ".recording-").empty());
  EXPECT_EQ(run.output().find("OF_ERROR"), std::string::npos) << run.output();
}

TEST(LongStrip, ARecordingKilledMidwayIsFinishedAtTheNextStartWithEveryRowOnDisk) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  std::string rowFile;
  // The longest time the row file went without growing while rows came, 30 a second.
  double longestWait = 0;
  {
    ProgramRun run(dir.path(), {"--source", kMovingBars});
    ASSERT_FALSE(focusedWindow(run).empty()) << run.output();
    ProgramRun::xdotool("key ctrl+r");
    ASSERT_TRUE(waitUntil(
        [&] {
          const auto files = named(data, ".recording-");
          if (!files.empty()) rowFile = files[0];
          return !rowFile.empty() && rowsIn(rowFile) >= 1;
        },
        kWait))
        << run.output();
    size_t rowsSeen = rowsIn(rowFile);
    auto grewAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil(
        [&] {
          const size_t rows = rowsIn(rowFile);
          if (rows != rowsSeen) {
            rowsSeen = rows;
            grewAt = std::chrono::steady_clock::now();
          }
          longestWait = std::max(longestWait, secondsSince(grewAt));
          return rows >= 120;
        },
        kWait))
        << run.output();
    ASSERT_TRUE(run.sendSignal(SIGKILL));
    EXPECT_EQ(run.waitForExit(), -1);
  }
  // Nothing older than a second is lost to a crash: rows reach the file at least once a
  // second (the recorder writes every quarter second). Half a second more is the room left
  // for a busy machine and the 20 ms between looks.
  EXPECT_LT(longestWait, 1.5) << "seconds without a row reaching the disk";
  const std::string atKill = readFile(rowFile);
  const size_t rowsAtKill = (atKill.size() - kHeaderBytes) / kRowBytes;
  ASSERT_GE(rowsAtKill, 120u);
  EXPECT_TRUE(named(data, "strip_").empty());

  ProgramRun next(dir.path(), {"--source", kMovingBars}, {}, false);
  ASSERT_TRUE(next.waitForOutput("_long.png (", 60)) << next.output();
  const std::vector<std::string> strips = named(data, "strip_");
  ASSERT_EQ(strips.size(), 1u);
  const std::string name = fs::path(strips[0]).filename().string();
  EXPECT_EQ(
      countOf(next.output(), "Recovered " + name + " (" + std::to_string(rowsAtKill) + " rows)\n"),
      1u)
      << next.output();
  EXPECT_FALSE(fs::exists(rowFile));

  const DecodedPng png = readPng(strips[0]);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(static_cast<size_t>(png.height), rowsAtKill);
  // Every row on disk at the kill is there, unchanged and in its place; bright bytes among
  // them, so that the comparison is one of real pixel values.
  const std::vector<unsigned char> rows(atKill.begin() + kHeaderBytes,
                                        atKill.begin() + kHeaderBytes + rowsAtKill * kRowBytes);
  EXPECT_TRUE(rows == png.rgb);
  EXPECT_GE(*std::max_element(png.rgb.begin(), png.rgb.end()), 200);
  ASSERT_TRUE(next.sendSignal(SIGTERM));
  EXPECT_EQ(next.waitForExit(), 0) << next.output();
  EXPECT_EQ(next.output().find("OF_ERROR"), std::string::npos) << next.output();
}

TEST(LongStrip, TheRecordOptionStartsRecordingAndEscapeFinishesIt) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  ProgramRun run(dir.path(), {"--source", kMovingBars, "--record"});
  const DecodedPng png = recordedStrip(run, data, 20);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, kWidth);
  ASSERT_GE(png.height, 20);
  EXPECT_TRUE(named(data, ".recording-").empty());
  EXPECT_EQ(run.output().find("OF_ERROR"), std::string::npos) << run.output();

  // The first rows follow on as the later ones do: the frames between the first two rows
  // are no more than between any two later ones (start-up holds up the program's first
  // picture, not its recording).
  std::vector<int> shifts;
  for (int y = 0; y + 1 < png.height; ++y) {
    const unsigned char* row = png.rgb.data() + static_cast<size_t>(y) * kRowBytes;
    shifts.push_back(shiftBetween(row, row + kRowBytes));
  }
  ASSERT_EQ(std::count(shifts.begin(), shifts.end(), -1), 0) << "rows that are no moved copy";
  EXPECT_LE(shifts[0], *std::max_element(shifts.begin() + 1, shifts.end()))
      << "pixels between the first two rows: " << shifts[0] << ", then " << shifts[1] << ", "
      << shifts[2] << "...";
}

// With nothing to record, --record leaves the status line saying why: a source that cannot
// be opened keeps its reason there, not a recording's progress at 0 rows.
TEST(LongStrip, TheRecordOptionLeavesWhyTheSourceFailedInTheStatusLine) {
  TempDir dir;
  const std::string missing = dir.path() + "/no such clip.mp4";
  const struct {
    std::string source, status;
  } cases[] = {
      {missing, "Cannot open " + missing + ": no such file: " + missing},
      {"nosuchsourceelement is-live=true", "Cannot open nosuchsourceelement is-live=true: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string stats = dir.path() + "/stats";
    ProgramRun run(dir.path() + "/run", {"--source", c.source, "--record"},
                   {"MARBEL_ROWDRIFT_STATS=" + stats});
    const std::string window = run.waitForWindow();
    ASSERT_FALSE(window.empty()) << run.output();
    // Taken after the start options were applied: the event loop runs only then.
    ProgramRun::xdotool("key --window " + window + " Escape");
    ASSERT_EQ(run.waitForExit(), 0) << run.output();
    EXPECT_EQ(lastStatus(stats).rfind(c.status, 0), 0u) << lastStatus(stats);
  }
}

// Ending the program does not wait for an earlier run's recording still being finished: it
// stays as it was and the next start finishes it; this run's recording is finished as ever.
TEST(LongStrip, EscapeDoesNotWaitForAnEarlierRunsRecordingWhichTheNextStartFinishes) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  ProgramRun::prepare(dir.path());
  // Black rows, which take no disk, enough for several seconds of finishing (about 7 on
  // an idle machine of two cores).
  const long long orphanRows = 800000;
  const std::string orphan = data + "/.recording-1234.rows";
  std::string header(kHeaderBytes, '\0');
  header.replace(0, 8, "MRROWS01");
  header[8] = static_cast<char>(kWidth & 0xFF);
  header[9] = static_cast<char>(kWidth >> 8);
  header.replace(16, 19, "strip_1234_long.png");
  ASSERT_TRUE(writeFile(orphan, header));
  fs::resize_file(orphan, kHeaderBytes + orphanRows * kRowBytes);

  ProgramRun run(dir.path(), {"--source", kSource, "--record"}, {}, false);
  const std::string window = focusedWindow(run);
  ASSERT_FALSE(window.empty()) << run.output();
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const std::string& file : named(data, ".recording-")) {
          if (file != orphan && rowsIn(file) >= 1) return true;
        }
        return false;
      },
      kWait))
      << run.output();
  // The earlier recording is being finished when Escape comes.
  ASSERT_FALSE(named(data, ".partial-").empty());
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(60), 0) << run.output();
  EXPECT_EQ(run.output().find("OF_ERROR"), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find("Recovered"), std::string::npos) << run.output();
  const std::vector<std::string> strips = named(data, "strip_");
  ASSERT_EQ(strips.size(), 1u) << run.output();
  EXPECT_NE(fs::path(strips[0]).filename().string(), "strip_1234_long.png");
  EXPECT_TRUE(readPng(strips[0]).ok);
  EXPECT_TRUE(named(data, ".partial-").empty());
  EXPECT_EQ(named(data, ".recording-"), std::vector<std::string>{orphan});
  EXPECT_EQ(fs::file_size(orphan), kHeaderBytes + orphanRows * kRowBytes);
  EXPECT_EQ(readFile(orphan).substr(0, kHeaderBytes), header);

  ProgramRun next(dir.path(), {"--source", kSource}, {}, false);
  EXPECT_TRUE(next.waitForOutput("Recovered strip_1234_long.png (800000 rows)\n", 120))
      << next.output();
  EXPECT_EQ(pngSize(data + "/strip_1234_long.png"),
            std::make_pair(static_cast<long long>(kWidth), orphanRows));
  EXPECT_FALSE(fs::exists(orphan));
  ASSERT_TRUE(next.sendSignal(SIGTERM));
  EXPECT_EQ(next.waitForExit(), 0) << next.output();
  EXPECT_EQ(next.output().find("OF_ERROR"), std::string::npos) << next.output();
}

namespace {

// Camera pixel (x, y) of a still picture: red and green name the row, blue the column, so a
// column turned on its side or taken from elsewhere shows.
void gradientPixel(int x, int y, unsigned char* rgb) {
  rgb[0] = static_cast<unsigned char>(y & 0xFF);
  rgb[1] = static_cast<unsigned char>(16 + (y >> 8) * 64 + (x >> 8) * 16);
  rgb[2] = static_cast<unsigned char>(x & 0xFF);
}

}  // namespace

TEST(LongStrip, AColumnSlitRecordsItsStripColumnsLeftToRight) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  const int height = 480, scanColumn = 320;
  const size_t columnBytes = height * 3;
  const std::string picture = dir.path() + "/gradient.png";
  ASSERT_TRUE(writePng(picture, kWidth, height, gradientPixel));
  ProgramRun run(dir.path(),
                 {"--source", stillPictureSource(picture), "--slit", "column", "--record"});
  const std::string window = focusedWindow(run);
  ASSERT_FALSE(window.empty()) << run.output();
  std::string columnFile;
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto files = named(data, ".recording-");
        if (files.empty()) return false;
        columnFile = files[0];
        std::error_code ec;
        const auto size = fs::file_size(columnFile, ec);
        return !ec && size >= kHeaderBytes + 20 * columnBytes;
      },
      kWait))
      << run.output();
  EXPECT_EQ(readFile(columnFile).substr(0, 8), "MRCOLS01");
  ProgramRun::xdotool("key --window " + window + " Escape");
  EXPECT_EQ(run.waitForExit(60), 0) << run.output();
  EXPECT_EQ(run.output().find("OF_ERROR"), std::string::npos) << run.output();
  EXPECT_TRUE(named(data, ".recording-").empty());

  const std::vector<std::string> strips = named(data, "strip_");
  ASSERT_EQ(strips.size(), 1u) << run.output();
  EXPECT_NE(strips[0].find("_long.png"), std::string::npos) << strips[0];
  const DecodedPng png = readPng(strips[0]);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.height, height);
  ASSERT_GE(png.width, 20);
  // Every column of the long strip is the camera's scan column, top to bottom.
  unsigned char expected[3];
  for (int y = 0; y < height; ++y) {
    gradientPixel(scanColumn, y, expected);
    for (int x = 0; x < png.width; ++x) {
      const unsigned char* got = &png.rgb[(static_cast<size_t>(y) * png.width + x) * 3];
      ASSERT_TRUE(std::equal(expected, expected + 3, got)) << "column " << x << ", row " << y;
    }
  }
}

// A video file is recorded from its first frame on, and each time it starts over, from its
// first frame again: every row is the frame after the row before it.
TEST(LongStrip, AVideoFileIsRecordedFromItsFirstFrameAndEveryLoopFollowsOn) {
  TempDir dir;
  const std::string data = dir.path() + "/data";
  const std::string clip = dir.path() + "/numbered.webm";
  const int frames = 20;
  ASSERT_TRUE(makeNumberedClip(clip, frames, 30));
  ProgramRun run(dir.path(), {"--source", clip, "--record"});
  const DecodedPng png = recordedStrip(run, data, 2 * frames + 4);
  ASSERT_TRUE(png.ok);
  ASSERT_GE(png.height, 2 * frames + 4);
  std::vector<int> numbers;
  for (int y = 0; y < png.height; ++y) {
    const unsigned char* row = png.rgb.data() + static_cast<size_t>(y) * kRowBytes;
    numbers.push_back(numberOfColour(row + kWidth / 2 * 3));
  }
  ASSERT_EQ(numbers[0], 0) << "the strip's first row is not the file's first frame";
  for (size_t y = 1; y < numbers.size(); ++y) {
    ASSERT_EQ(numbers[y], (numbers[y - 1] + 1) % frames) << "row " << y;
  }
}
