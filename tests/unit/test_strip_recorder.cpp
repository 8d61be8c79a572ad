// Rows handed to the recorder come back, decoded with libpng, exactly and in order: across
// stops, file rollovers, a killed process and a full disk.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "PngFiles.h"
#include "SmallFileSystem.h"
#include "StripRecorder.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

const int kW = 640;
const size_t kRowBytes = kW * 3;

// Row n of a recording: red and green count rows, blue the column, so any row missing,
// doubled or out of place shows.
std::vector<unsigned char> row(long long n) {
  std::vector<unsigned char> bytes(kRowBytes);
  for (int x = 0; x < kW; ++x) {
    bytes[x * 3] = static_cast<unsigned char>(n & 0xFF);
    bytes[x * 3 + 1] = static_cast<unsigned char>((n >> 8) & 0xFF);
    bytes[x * 3 + 2] = static_cast<unsigned char>((x + (n >> 16) * 37) & 0xFF);
  }
  return bytes;
}

void addRows(StripRecorder& recorder, long long first, long long count) {
  for (long long n = first; n < first + count; ++n) recorder.addRow(row(n).data());
}

// The recording number each row of a decoded PNG is, or -1 where a row is not one of ours.
std::vector<long long> rowNumbers(const DecodedPng& png, long long firstExpected) {
  std::vector<long long> numbers;
  for (int y = 0; y < png.height; ++y) {
    const unsigned char* at = png.rgb.data() + static_cast<size_t>(y) * kRowBytes;
    const long long guess = (firstExpected + y) & ~0xFFFFLL;
    long long n = guess | at[0] | (at[1] << 8);
    numbers.push_back(std::equal(at, at + kRowBytes, row(n).data()) ? n : -1);
  }
  return numbers;
}

std::vector<long long> sequence(long long first, long long count) {
  std::vector<long long> numbers(count);
  for (long long i = 0; i < count; ++i) numbers[i] = first + i;
  return numbers;
}

bool waitFor(const std::function<bool()>& done, double seconds = 30.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<StripRecorder::Result> finished() {
  StripRecorder::waitUntilIdle();
  return StripRecorder::takeFinished();
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Rows on disk in a row file, from its size (64-byte header).
long long rowsOnDisk(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".recording-", 0) == 0) {
      return (static_cast<long long>(fs::file_size(e.path())) - 64) / static_cast<long long>(kRowBytes);
    }
  }
  return -1;
}

class Recording : public ::testing::Test {
protected:
  void SetUp() override { StripRecorder::takeFinished(); }
  TempDir dir;
};

}  // namespace

TEST_F(Recording, RowsComeBackInOrderAcrossAStopAndARestart) {
  StripRecorder recorder;
  std::string reason;
  // 1000 rows: many blocks and a partial one; then 37, fewer than a block.
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  EXPECT_TRUE(recorder.isRecording());
  addRows(recorder, 0, 1000);
  EXPECT_EQ(recorder.rows(), 1000);
  recorder.stop();
  EXPECT_FALSE(recorder.isRecording());
  // A different millisecond for the second name.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  addRows(recorder, 1000, 37);
  recorder.stop();

  const std::vector<StripRecorder::Result> results = finished();
  ASSERT_EQ(results.size(), 2u);
  const long long counts[] = {1000, 37};
  long long first = 0;
  for (int i = 0; i < 2; ++i) {
    const StripRecorder::Result& result = results[i];
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_FALSE(result.recovered);
    EXPECT_EQ(result.rows, counts[i]);
    const std::string name = fs::path(result.path).filename().string();
    EXPECT_EQ(name.rfind("strip_", 0), 0u) << name;
    EXPECT_NE(name.find("_long.png"), std::string::npos) << name;
    EXPECT_EQ(StripRecorder::describe(result), "Saved " + name + " (" + std::to_string(counts[i]) + " rows)");
    const DecodedPng png = readPng(result.path);
    ASSERT_TRUE(png.ok) << result.path;
    EXPECT_EQ(png.width, kW);
    EXPECT_EQ(rowNumbers(png, first), sequence(first, counts[i]));
    first += counts[i];
  }
  // The row files went once their pictures were in place; no temporaries stay.
  EXPECT_EQ(namesIn(dir.path()).size(), 2u);
}

TEST_F(Recording, ANameTakenAlreadyIsNeverReplaced) {
  StripRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  addRows(recorder, 0, 10);
  // The name the recording will finish under, taken by someone else in the meantime.
  std::string taken;
  for (const std::string& name : namesIn(dir.path())) {
    if (name.rfind(".recording-", 0) == 0) taken = "strip_" + name.substr(11, name.size() - 16) + "_long.png";
  }
  ASSERT_FALSE(taken.empty());
  ASSERT_TRUE(writeFile(dir.path() + "/" + taken, "someone's file"));
  recorder.stop();
  const std::vector<StripRecorder::Result> results = finished();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].reason;
  EXPECT_NE(fs::path(results[0].path).filename().string(), taken);
  EXPECT_EQ(readFile(dir.path() + "/" + taken), "someone's file");
  EXPECT_EQ(rowNumbers(readPng(results[0].path), 0), sequence(0, 10));
}

TEST_F(Recording, AnEmptyRecordingLeavesNothing) {
  StripRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  recorder.stop();
  EXPECT_TRUE(finished().empty());
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST_F(Recording, PastItsRowLimitARecordingGoesOnInANewFile) {
  const struct {
    long long rows;
    std::vector<long long> perFile;
  } cases[] = {{250, {100, 100, 50}}, {200, {100, 100}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    TempDir folder;
    StripRecorder recorder(100);
    std::string reason;
    ASSERT_TRUE(recorder.start(folder.path(), kW, reason)) << reason;
    addRows(recorder, 0, c.rows);
    recorder.stop();
    const std::vector<StripRecorder::Result> results = finished();
    ASSERT_EQ(results.size(), c.perFile.size());
    long long first = 0;
    for (size_t i = 0; i < results.size(); ++i) {
      ASSERT_TRUE(results[i].ok) << results[i].reason;
      const DecodedPng png = readPng(results[i].path);
      ASSERT_TRUE(png.ok) << results[i].path;
      EXPECT_EQ(rowNumbers(png, first), sequence(first, c.perFile[i])) << results[i].path;
      first += c.perFile[i];
    }
    // Only the pictures stay: no row file of a recording that had ended at a file's end.
    EXPECT_EQ(namesIn(folder.path()).size(), c.perFile.size());
  }
}

TEST_F(Recording, RowsReachTheDiskWhileTheRecordingRuns) {
  StripRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  // Fewer rows than a block: only the worker's regular flush writes them.
  addRows(recorder, 0, 5);
  EXPECT_TRUE(waitFor([&] { return rowsOnDisk(dir.path()) == 5; }, 10.0)) << rowsOnDisk(dir.path());
  recorder.stop();
  finished();
}

TEST_F(Recording, AStartInAMissingFolderSaysWhy) {
  StripRecorder recorder;
  std::string reason;
  EXPECT_FALSE(recorder.start(dir.path() + "/gone", kW, reason));
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(recorder.isRecording());
  recorder.addRow(row(0).data());
  recorder.stop();
  EXPECT_TRUE(finished().empty());
}

// A child process records and is killed without a word; the next recovery finishes
// every row it had written.
TEST_F(Recording, AKilledRecordingIsRecoveredWithEveryRowOnDisk) {
  const long long recorded = 1234;
  StripRecorder::waitUntilIdle();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StripRecorder recorder;
    std::string reason;
    if (!recorder.start(dir.path(), kW, reason)) _exit(2);
    addRows(recorder, 0, recorded);
    while (rowsOnDisk(dir.path()) < recorded) usleep(1000);
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  EXPECT_EQ(StripRecorder::recoverOrphans(dir.path()), 1);
  const std::vector<StripRecorder::Result> results = finished();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].reason;
  EXPECT_TRUE(results[0].recovered);
  EXPECT_EQ(results[0].rows, recorded);
  const std::string name = fs::path(results[0].path).filename().string();
  EXPECT_EQ(StripRecorder::describe(results[0]), "Recovered " + name + " (1234 rows)");
  EXPECT_EQ(rowNumbers(readPng(results[0].path), 0), sequence(0, recorded));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
}

TEST_F(Recording, ARecordingInProgressIsNotAnOrphan) {
  StripRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  addRows(recorder, 0, 3);
  CapturedStdout out;
  EXPECT_EQ(StripRecorder::recoverOrphans(dir.path()), 0);
  EXPECT_EQ(out.finish(), "");
  recorder.stop();
  const std::vector<StripRecorder::Result> results = finished();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(rowNumbers(readPng(results[0].path), 0), sequence(0, 3));
}

TEST_F(Recording, AFullDiskStopsTheRowsAndKeepsThemUntilThereIsRoom) {
  SmallFileSystem small("2m");
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  // Room for some 150 rows.
  ASSERT_TRUE(small.fill(300 * 1024));
  StripRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(small.path(), kW, reason)) << reason;
  long long added = 0;
  while (!recorder.hasFailed() && added < 100000) {
    recorder.addRow(row(added++).data());
    if (added % 64 == 0) usleep(2000);
  }
  ASSERT_TRUE(recorder.hasFailed());
  recorder.stop();
  std::vector<StripRecorder::Result> results = finished();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].reason, "No space left on device");
  const long long kept = results[0].rows;
  EXPECT_GT(kept, 0);
  EXPECT_EQ(rowsOnDisk(small.path()), kept);
  EXPECT_TRUE(StripRecorder::hasKept());

  small.freeSpace();
  StripRecorder::finishKept();
  results = finished();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].reason;
  EXPECT_FALSE(StripRecorder::hasKept());
  EXPECT_EQ(rowNumbers(readPng(results[0].path), 0), sequence(0, kept));
}
