// Rows handed to the recorder come back, decoded with libpng, exactly and in order: across
// stops, file rollovers, a killed process and a full disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "PngFiles.h"
#include "RecordingFinisher.h"
#include "SmallFileSystem.h"
#include "StripRecorder.h"
#include "TestSupport.h"

// Every flock of the test program passes through here, so that a test can see the moment a
// row file is locked (or have the lock refused); untouched, it is the system call itself.
namespace {
std::atomic<std::function<int(int, int)>*> flockWatch{nullptr};
}  // namespace
extern "C" int flock(int fd, int operation) __THROW {
  if (std::function<int(int, int)>* watch = flockWatch.load()) return (*watch)(fd, operation);
  return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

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

std::vector<RecordingResult> finished() {
  RecordingFinisher::waitUntilIdle();
  return RecordingFinisher::takeFinished();
}

// Frees the small disk and finishes the recording kept on it: the picture's path, or empty
// (and a failure) when it did not become one picture.
std::string pictureOnceSpaceReturns(SmallFileSystem& small) {
  small.freeSpace();
  RecordingFinisher::finishKept();
  const std::vector<RecordingResult> results = finished();
  EXPECT_EQ(results.size(), 1u);
  if (results.size() != 1u || !results[0].ok) {
    ADD_FAILURE() << (results.empty() ? "no result" : results[0].reason);
    return "";
  }
  return results[0].path;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Rows on disk in a row file, from its size (64-byte header).
long long rowsOnDisk(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".recording-", 0) == 0) {
      return (static_cast<long long>(fs::file_size(e.path())) - 64) /
             static_cast<long long>(kRowBytes);
    }
  }
  return -1;
}

// The row file's header as the recorder writes it: magic, width (little end first), PNG name.
std::string rowFileHeader(int width, const std::string& pngName) {
  std::string header(64, '\0');
  header.replace(0, 8, "MRROWS01");
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<char>((width >> (8 * i)) & 0xFF);
  header.replace(16, std::min<size_t>(pngName.size(), 47), pngName.substr(0, 47));
  return header;
}

// A row file as an ended run leaves it: the header, rows, and, up to totalRows, black rows
// that take no room on disk (a sparse file). Its path.
std::string writeRowFile(const std::string& folder, const std::string& name, int width,
                         const std::string& pngName, const std::vector<unsigned char>& rows,
                         long long totalRows = 0) {
  const std::string path = folder + "/" + name;
  EXPECT_TRUE(
      writeFile(path, rowFileHeader(width, pngName) + std::string(rows.begin(), rows.end())));
  const long long bytes = 64 + totalRows * width * 3;
  if (bytes > static_cast<long long>(fs::file_size(path))) {
    fs::resize_file(path, static_cast<uintmax_t>(bytes));
  }
  return path;
}

// Rows 0..count-1 of the recording as one block of bytes.
std::vector<unsigned char> rowBytes(long long first, long long count) {
  std::vector<unsigned char> bytes;
  for (long long n = first; n < first + count; ++n) {
    const std::vector<unsigned char> one = row(n);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// One-pixel rows that name their number: 3 bytes, the low byte first.
std::vector<unsigned char> numberedPixels(long long count) {
  std::vector<unsigned char> bytes(static_cast<size_t>(count) * 3);
  for (long long n = 0; n < count; ++n) {
    for (int i = 0; i < 3; ++i) {
      bytes[n * 3 + i] = static_cast<unsigned char>((n >> (8 * i)) & 0xFF);
    }
  }
  return bytes;
}

std::vector<std::string> namesStarting(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  for (const std::string& name : namesIn(folder)) {
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

// The pictures results name hold the one-pixel rows of pixels, counts[i] rows each, in
// order, and libpng reads each with its default limits.
void expectPictures(const std::vector<RecordingResult>& results,
                    const std::vector<unsigned char>& pixels, const std::vector<long long>& counts,
                    bool recovered) {
  ASSERT_EQ(results.size(), counts.size());
  size_t at = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    ASSERT_TRUE(results[i].ok) << results[i].reason;
    EXPECT_EQ(results[i].recovered, recovered);
    EXPECT_EQ(results[i].lines, counts[i]);
    const DecodedPng png = readPng(results[i].path);
    ASSERT_TRUE(png.ok) << results[i].path;
    EXPECT_EQ(png.width, 1);
    ASSERT_EQ(png.rgb.size(), static_cast<size_t>(counts[i]) * 3) << results[i].path;
    EXPECT_TRUE(std::equal(png.rgb.begin(), png.rgb.end(), pixels.begin() + static_cast<long>(at)))
        << results[i].path;
    at += png.rgb.size();
  }
}

// Has flock run watch while it lives.
class WatchingLocks {
public:
  explicit WatchingLocks(std::function<int(int, int)>* watch) { flockWatch = watch; }
  ~WatchingLocks() { flockWatch = nullptr; }
};

class Recording : public ::testing::Test {
protected:
  void SetUp() override { RecordingFinisher::takeFinished(); }
  TempDir dir;
};

}  // namespace

TEST_F(Recording, RowsComeBackInOrderAcrossAStopAndARestart) {
  // Rows made beforehand go in faster than the worker writes them: it finds several blocks
  // waiting at a time, so their order, and not only the rows within a block, is tried.
  const long long counts[] = {3000, 37};
  const std::vector<unsigned char> rows = rowBytes(0, counts[0] + counts[1]);
  const auto hand = [&](StripRecorder& recorder, long long first, long long count) {
    for (long long n = first; n < first + count; ++n) recorder.addRow(rows.data() + n * kRowBytes);
  };
  StripRecorder recorder;
  std::string reason;
  // 3000 rows: many blocks and a partial one; then 37, fewer than a block.
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  EXPECT_TRUE(recorder.isRecording());
  hand(recorder, 0, counts[0]);
  EXPECT_EQ(recorder.lines(), counts[0]);
  recorder.stop();
  EXPECT_FALSE(recorder.isRecording());
  // A different millisecond for the second name.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  hand(recorder, counts[0], counts[1]);
  recorder.stop();

  const std::vector<RecordingResult> results = finished();
  ASSERT_EQ(results.size(), 2u);
  long long first = 0;
  for (int i = 0; i < 2; ++i) {
    const RecordingResult& result = results[i];
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_FALSE(result.recovered);
    EXPECT_EQ(result.lines, counts[i]);
    const std::string name = fs::path(result.path).filename().string();
    EXPECT_EQ(name.rfind("strip_", 0), 0u) << name;
    EXPECT_NE(name.find("_long.png"), std::string::npos) << name;
    EXPECT_EQ(RecordingFinisher::describe(result),
              "Saved " + name + " (" + std::to_string(counts[i]) + " rows)");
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
    if (name.rfind(".recording-", 0) == 0)
      taken = "strip_" + name.substr(11, name.size() - 16) + "_long.png";
  }
  ASSERT_FALSE(taken.empty());
  ASSERT_TRUE(writeFile(dir.path() + "/" + taken, "someone's file"));
  recorder.stop();
  const std::vector<RecordingResult> results = finished();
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
    const std::vector<RecordingResult> results = finished();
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

TEST_F(Recording, RowsReachTheDiskWithinASecond) {
  StripRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  // Fewer rows than a block: only the worker's regular flush writes them. A second is the
  // promise (the worker looks every quarter of one); half a second more is the room left
  // for a busy machine to schedule it.
  for (long long first = 0; first < 15; first += 5) {
    addRows(recorder, first, 5);
    EXPECT_TRUE(waitFor([&] { return rowsOnDisk(dir.path()) == first + 5; }, 1.5))
        << rowsOnDisk(dir.path()) << " rows on disk of " << first + 5;
  }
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
  RecordingFinisher::waitUntilIdle();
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

  EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  const std::vector<RecordingResult> results = finished();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].reason;
  EXPECT_TRUE(results[0].recovered);
  EXPECT_EQ(results[0].lines, recorded);
  const std::string name = fs::path(results[0].path).filename().string();
  EXPECT_EQ(RecordingFinisher::describe(results[0]), "Recovered " + name + " (1234 rows)");
  EXPECT_EQ(rowNumbers(readPng(results[0].path), 0), sequence(0, recorded));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{name});
}

TEST_F(Recording, ARecordingInProgressIsNotAnOrphan) {
  StripRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  addRows(recorder, 0, 3);
  CapturedStdout out;
  EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 0);
  EXPECT_EQ(out.finish(), "");
  recorder.stop();
  const std::vector<RecordingResult> results = finished();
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
  std::vector<RecordingResult> results = finished();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].reason, "No space left on device");
  const long long kept = results[0].lines;
  EXPECT_GT(kept, 0);
  EXPECT_EQ(rowsOnDisk(small.path()), kept);
  EXPECT_TRUE(RecordingFinisher::hasKept());

  const std::string path = pictureOnceSpaceReturns(small);
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(RecordingFinisher::hasKept());
  EXPECT_EQ(rowNumbers(readPng(path), 0), sequence(0, kept));
}

TEST_F(Recording, APictureCutShortByAFullDiskIsAFailureAndItsRowsStay) {
  SmallFileSystem small("2m");
  if (!small.mounted()) GTEST_SKIP() << small.reason();
  // Rows that do not compress, 192 KB: the picture is about as big, less than the encoder
  // gathers before it writes, so that its one write is the last flush.
  std::mt19937 random(7);
  std::vector<unsigned char> rows(100 * kRowBytes);
  for (unsigned char& b : rows) b = static_cast<unsigned char>(random());
  StripRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(small.path(), kW, reason)) << reason;
  for (int n = 0; n < 100; ++n) recorder.addRow(rows.data() + n * kRowBytes);
  ASSERT_TRUE(waitFor([&] { return rowsOnDisk(small.path()) == 100; }));
  ASSERT_TRUE(small.fill(64 * 1024));
  recorder.stop();
  std::vector<RecordingResult> results = finished();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].reason, "No space left on device");
  EXPECT_EQ(results[0].lines, 100);
  EXPECT_TRUE(namesStarting(small.path(), "strip_").empty());
  EXPECT_TRUE(namesStarting(small.path(), ".partial-").empty());
  EXPECT_EQ(rowsOnDisk(small.path()), 100);
  EXPECT_TRUE(RecordingFinisher::hasKept());

  const std::string path = pictureOnceSpaceReturns(small);
  ASSERT_FALSE(path.empty());
  const DecodedPng png = readPng(path);
  ASSERT_TRUE(png.ok);
  EXPECT_TRUE(png.rgb == rows);
}

TEST_F(Recording, ARecordingIsCutIntoPicturesAsTallAsLibpngReadsByDefault) {
  const long long perFile = StripRecorder::kLinesPerFile;
  EXPECT_EQ(perFile, PNG_USER_HEIGHT_MAX);
  const long long limit = PNG_USER_HEIGHT_MAX;
  const std::vector<unsigned char> pixels = numberedPixels(limit + 1);
  StripRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(dir.path(), 1, reason)) << reason;
  for (long long n = 0; n <= limit; ++n) recorder.addRow(pixels.data() + n * 3);
  recorder.stop();
  expectPictures(finished(), pixels, {limit, 1}, false);
}

TEST_F(Recording, AnOrphanPastLibpngsLimitBecomesAPictureForEveryMillionRows) {
  const long long limit = PNG_USER_HEIGHT_MAX;
  const std::vector<unsigned char> pixels = numberedPixels(limit + 1);
  const std::string path =
      writeRowFile(dir.path(), ".recording-4242.rows", 1, "strip_4242_long.png", pixels);
  const std::string content = readFile(path);
  EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  expectPictures(finished(), pixels, {limit, 1}, true);
  const std::vector<std::string> pictures = {"strip_4242_long-1.png", "strip_4242_long.png"};
  EXPECT_EQ(namesIn(dir.path()), pictures);

  // A run that ended between the two pictures: the first is in place, the second is made.
  fs::remove(dir.path() + "/strip_4242_long-1.png");
  ASSERT_TRUE(writeFile(path, content));
  EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  const std::vector<RecordingResult> results = finished();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(fileName(results[0].path), "strip_4242_long-1.png");
  EXPECT_EQ(results[0].lines, 1);
  EXPECT_EQ(namesIn(dir.path()), pictures);
}

TEST_F(Recording, APngNameNotOfTheProgramsOwnFormGivesWayToTheRowFilesName) {
  const struct {
    const char* rowFile;
    std::string header;
    const char* picture;
  } cases[] = {
      {".recording-777.rows", "strip_555_long.png", "strip_555_long.png"},
      {".recording-777.rows", ".partial-999999-0", "strip_777_long.png"},
      {".recording-777.rows", "strip_1\nOF_ERROR: x_long.png", "strip_777_long.png"},
      {".recording-777-2.rows", "../strip_5_long.png", "strip_777_long.png"},
      {".recording-777.rows", "strip__long.png", "strip_777_long.png"},
      {".recording-777.rows", "", "strip_777_long.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    TempDir folder;
    writeRowFile(folder.path(), c.rowFile, kW, c.header, rowBytes(0, 3));
    CapturedStdout out;
    EXPECT_EQ(RecordingFinisher::recoverOrphans(folder.path()), 1);
    const std::vector<RecordingResult> results = finished();
    EXPECT_EQ(out.finish(), "");
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].reason;
    EXPECT_EQ(fileName(results[0].path), c.picture);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{c.picture});
    EXPECT_EQ(rowNumbers(readPng(results[0].path), 0), sequence(0, 3));
  }
}

// Links are not followed, pipes not waited on, and names the recorder does not give are
// not its own: nothing is touched and nothing said.
TEST_F(Recording, RecoveryTakesOnlyRegularFilesOfTheRecordersOwnNames) {
  TempDir elsewhere;
  const std::string target =
      writeRowFile(elsewhere.path(), ".recording-1.rows", kW, "strip_1_long.png", rowBytes(0, 3));
  const std::string content = readFile(target);
  ASSERT_EQ(::symlink(target.c_str(), (dir.path() + "/.recording-2.rows").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir.path() + "/.recording-3.rows").c_str(), 0600), 0);
  fs::create_directory(dir.path() + "/.recording-4.rows");
  writeRowFile(dir.path(), ".recording-abc.rows", kW, "strip_5_long.png", rowBytes(0, 3));
  writeRowFile(dir.path(), ".recording-6-x.rows", kW, "strip_6_long.png", rowBytes(0, 3));
  const std::vector<std::string> before = namesIn(dir.path());
  CapturedStdout out;
  EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 0);
  EXPECT_TRUE(finished().empty());
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(namesIn(dir.path()), before);
  EXPECT_EQ(readFile(target), content);
  EXPECT_EQ(namesIn(elsewhere.path()), std::vector<std::string>{".recording-1.rows"});
}

// Recovery only reads: the user's own read-only row file is finished too. (Root may write
// it anyway; for root the immutable row file below is one that cannot be written.)
TEST_F(Recording, AnOrphanThatCannotBeWrittenIsRecovered) {
  const std::string path =
      writeRowFile(dir.path(), ".recording-88.rows", kW, "strip_88_long.png", rowBytes(0, 4));
  ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
  EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  const std::vector<RecordingResult> results = finished();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].reason;
  EXPECT_TRUE(results[0].reason.empty()) << results[0].reason;
  EXPECT_EQ(rowNumbers(readPng(results[0].path), 0), sequence(0, 4));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"strip_88_long.png"});
}

// A row file that cannot be removed (another user's in a shared folder; here one marked
// immutable) is finished once and said once: later starts find its picture in place.
TEST_F(Recording, ARowFileThatCannotBeRemovedIsFinishedAndSaidOnce) {
  const std::string path =
      writeRowFile(dir.path(), ".recording-99.rows", kW, "strip_99_long.png", rowBytes(0, 5));
  const ImmutableFile immutable(path);
  if (!immutable.marked()) GTEST_SKIP() << "no file can be marked immutable here";
  EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  std::vector<RecordingResult> results = finished();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].reason;
  EXPECT_EQ(fileName(results[0].path), "strip_99_long.png");
  EXPECT_EQ(results[0].lineFile, path);
  EXPECT_EQ(results[0].reason, "cannot be removed: Operation not permitted");
  EXPECT_EQ(rowNumbers(readPng(results[0].path), 0), sequence(0, 5));
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    RecordingFinisher::recoverOrphans(dir.path());
    EXPECT_TRUE(finished().empty());
  }
  const std::vector<std::string> left = {".recording-99.rows", "strip_99_long.png"};
  EXPECT_EQ(namesIn(dir.path()), left);
}

// A run that ended between putting the picture in place and removing the row file: the
// next start writes no second picture and says nothing.
TEST_F(Recording, APictureAlreadyInPlaceIsNotWrittenAgain) {
  const std::string path =
      writeRowFile(dir.path(), ".recording-31.rows", kW, "strip_31_long.png", rowBytes(0, 700));
  const std::string content = readFile(path);
  ASSERT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  ASSERT_EQ(finished().size(), 1u);
  const std::string picture = readFile(dir.path() + "/strip_31_long.png");
  ASSERT_TRUE(writeFile(path, content));
  CapturedStdout out;
  EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  EXPECT_TRUE(finished().empty());
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"strip_31_long.png"});
  EXPECT_EQ(readFile(dir.path() + "/strip_31_long.png"), picture);
}

// Only a whole picture of exactly these rows counts as in place; any other file under the
// name is left as it is and the rows get a picture of their own.
TEST_F(Recording, AnotherFileUnderThePicturesNameIsNotThePicture) {
  const std::vector<unsigned char> rows = rowBytes(0, 700);
  const auto rowsAs = [&](std::vector<unsigned char> pixels, int height) {
    return [pixels, height](const std::string& path) {
      writePng(path, kW, height, [&](int x, int y, unsigned char* rgb) {
        std::memcpy(rgb, pixels.data() + static_cast<size_t>(y) * kRowBytes + x * 3, 3);
      });
    };
  };
  std::vector<unsigned char> onePixelElse = rows;
  onePixelElse[699 * kRowBytes + 5] ^= 1;
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"one pixel else", rowsAs(onePixelElse, 700)},
      {"a row short", rowsAs(rows, 699)},
      {"cut short",
       [&](const std::string& path) {
         rowsAs(rows, 700)(path);
         fs::resize_file(path, fs::file_size(path) - 12);
       }},
      {"no picture", [](const std::string& path) { writeFile(path, "someone's file"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    writeRowFile(folder.path(), ".recording-31.rows", kW, "strip_31_long.png", rows);
    const std::string other = folder.path() + "/strip_31_long.png";
    c.make(other);
    const std::string otherContent = readFile(other);
    EXPECT_EQ(RecordingFinisher::recoverOrphans(folder.path()), 1);
    const std::vector<RecordingResult> results = finished();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].reason;
    EXPECT_EQ(fileName(results[0].path), "strip_31_long-1.png");
    EXPECT_EQ(rowNumbers(readPng(results[0].path), 0), sequence(0, 700));
    EXPECT_EQ(readFile(other), otherContent);
    const std::vector<std::string> both = {"strip_31_long-1.png", "strip_31_long.png"};
    EXPECT_EQ(namesIn(folder.path()), both);
  }
}

// Ending the program does not wait for an earlier run's recording: its row file stays as it
// was, for the next start, and this run's recording is finished.
TEST_F(Recording, TheExitLeavesAnEarlierRunsRowFileForTheNextStart) {
  // Rows enough to keep the finisher busy for seconds; black, so that they take no disk.
  const long long rows = 40000;
  const std::string orphan =
      writeRowFile(dir.path(), ".recording-5.rows", kW, "strip_5_long.png", rowBytes(0, 2), rows);
  const std::string header = readFile(orphan).substr(0, 64 + 2 * kRowBytes);
  StripRecorder recorder;
  std::string reason;
  ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
  addRows(recorder, 0, 10);
  ASSERT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  // The earlier run's picture is being written.
  ASSERT_TRUE(waitFor([&] { return !namesStarting(dir.path(), ".partial-").empty(); }));

  CapturedStdout out;
  RecordingFinisher::finishAll();
  EXPECT_EQ(out.finish(), "");
  const std::vector<std::string> strips = namesStarting(dir.path(), "strip_");
  ASSERT_EQ(strips.size(), 1u);
  EXPECT_NE(strips[0], "strip_5_long.png");
  EXPECT_EQ(rowNumbers(readPng(dir.path() + "/" + strips[0]), 0), sequence(0, 10));
  EXPECT_TRUE(namesStarting(dir.path(), ".partial-").empty());
  EXPECT_EQ(static_cast<long long>(fs::file_size(orphan)),
            64 + rows * static_cast<long long>(kRowBytes));
  EXPECT_EQ(readFile(orphan).substr(0, header.size()), header);

  // The next start finishes it.
  EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  const std::vector<RecordingResult> results = finished();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok) << results[0].reason;
  EXPECT_EQ(fileName(results[0].path), "strip_5_long.png");
  EXPECT_EQ(results[0].lines, rows);
  EXPECT_EQ(pngSize(results[0].path), std::make_pair(static_cast<long long>(kW), rows));
  EXPECT_FALSE(fs::exists(orphan));
}

// A process looking for the row files of ended runs must never find one unlocked: the
// recorder locks each file before it has its name, and records nothing without the lock.
TEST_F(Recording, ARowFileIsLockedBeforeItHasItsNameOrNotUsed) {
  std::mutex namesMutex;
  std::vector<std::string> lockedAs;
  std::function<int(int, int)> note = [&](int fd, int operation) {
    char name[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), name, sizeof(name));
    {
      std::lock_guard<std::mutex> lock(namesMutex);
      lockedAs.push_back(n > 0 ? fileName(std::string(name, static_cast<size_t>(n))) : "?");
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
  };
  {
    // 150 rows at 100 a file: the worker makes the second file.
    StripRecorder recorder(100);
    std::string reason;
    WatchingLocks watching(&note);
    ASSERT_TRUE(recorder.start(dir.path(), kW, reason)) << reason;
    addRows(recorder, 0, 150);
    recorder.stop();
  }
  ASSERT_EQ(finished().size(), 2u);
  ASSERT_EQ(lockedAs.size(), 2u);
  for (const std::string& name : lockedAs) {
    EXPECT_EQ(name.rfind(".recording-", 0), std::string::npos) << name;
  }

  std::function<int(int, int)> refuse = [](int, int) {
    errno = EWOULDBLOCK;
    return -1;
  };
  TempDir folder;
  StripRecorder recorder;
  std::string reason;
  {
    WatchingLocks watching(&refuse);
    EXPECT_FALSE(recorder.start(folder.path(), kW, reason));
  }
  EXPECT_EQ(reason, std::strerror(EWOULDBLOCK));
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_TRUE(namesIn(folder.path()).empty());
}

namespace {

// Pixel y of column n of a column recording: red and green count columns, blue the row,
// so a column missing, doubled, out of place or turned shows.
void columnPixel(long long n, int y, unsigned char* rgb) {
  rgb[0] = static_cast<unsigned char>(n & 0xFF);
  rgb[1] = static_cast<unsigned char>((n >> 8) & 0xFF);
  rgb[2] = static_cast<unsigned char>((y * 7 + (n >> 16)) & 0xFF);
}

// Hands columns first.. to the recorder as the engine does, from a strip whose pixels lie
// row by row (here 5 columns wide, column n at n % 5).
void addColumns(StripRecorder& recorder, int height, long long first, long long count) {
  const int stripWidth = 5;
  std::vector<unsigned char> strip(static_cast<size_t>(stripWidth) * height * 3);
  for (long long n = first; n < first + count; ++n) {
    const int x = static_cast<int>(n % stripWidth);
    for (int y = 0; y < height; ++y) {
      columnPixel(n, y, &strip[(static_cast<size_t>(y) * stripWidth + x) * 3]);
    }
    recorder.addColumn(&strip[static_cast<size_t>(x) * 3], static_cast<size_t>(stripWidth) * 3);
  }
}

// The picture at path is columns first.. of the recording, height tall, pixel for pixel.
void expectColumns(const std::string& path, long long first, long long count, int height) {
  const DecodedPng png = readPng(path);
  ASSERT_TRUE(png.ok) << path;
  ASSERT_EQ(png.width, count) << path;
  ASSERT_EQ(png.height, height) << path;
  unsigned char expected[3];
  for (int y = 0; y < height; ++y) {
    for (long long x = 0; x < count; ++x) {
      columnPixel(first + x, y, expected);
      const unsigned char* got = &png.rgb[(static_cast<size_t>(y) * count + x) * 3];
      ASSERT_TRUE(std::equal(expected, expected + 3, got))
          << path << ": column " << x << ", row " << y;
    }
  }
}

// The results are the pieces of one column recording of height, widths[i] columns each,
// under strip_<ms>_long.png, strip_<ms>_long-2.png, ...; every piece read back.
void expectPieces(const std::vector<RecordingResult>& results, const std::vector<long long>& widths,
                  int height, bool recovered) {
  ASSERT_EQ(results.size(), widths.size());
  ASSERT_TRUE(results[0].ok) << results[0].reason;
  const std::string first = fileName(results[0].path);
  ASSERT_EQ(first.rfind("strip_", 0), 0u) << first;
  const std::string stem = first.substr(0, first.size() - 4);
  long long at = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    const RecordingResult& result = results[i];
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.recovered, recovered);
    const std::string name = fileName(result.path);
    EXPECT_EQ(name, i == 0 ? first : stem + "-" + std::to_string(i + 1) + ".png");
    EXPECT_EQ(RecordingFinisher::describe(result),
              std::string(recovered ? "Recovered " : "Saved ") + name + " (" +
                  std::to_string(widths[i]) + " columns)");
    expectColumns(result.path, at, widths[i], height);
    at += widths[i];
  }
}

// A column recording of height pixels, columns columns, killed once they are on disk and
// a partial column after them, as a crash leaves it; the column file's path.
std::string killedColumnRecording(const std::string& folder, int height, int perPicture,
                                  long long columns) {
  RecordingFinisher::waitUntilIdle();
  const pid_t child = fork();
  if (child == 0) {
    StripRecorder recorder(StripRecorder::kLinesPerFile, perPicture);
    std::string reason;
    if (!recorder.startColumns(folder, height, reason)) _exit(2);
    addColumns(recorder, height, 0, columns);
    const long long bytes = 64 + columns * height * 3;
    const bool onDisk = waitFor([&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (static_cast<long long>(fs::file_size(e.path(), ec)) == bytes && !ec) return true;
      }
      return false;
    });
    if (onDisk) raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::vector<std::string> files = namesStarting(folder, ".recording-");
  if (files.size() != 1u) return "";
  const std::string path = folder + "/" + files[0];
  EXPECT_EQ(readFile(path).substr(0, 8), "MRCOLS01");
  writeFile(path, readFile(path) + std::string(5, '\x55'));
  return path;
}

}  // namespace

TEST_F(Recording, ColumnsComeBackLeftToRightInPicturesOfTheColumnLimit) {
  const struct {
    long long columns;
    int perPicture;
    int height;
    std::vector<long long> widths;
  } cases[] = {
      {700, 300, 7, {300, 300, 100}},
      {600, 300, 5, {300, 300}},
      {1, 300, 480, {1}},
      // Rows 3,000 bytes wide: a picture of 1080 is encoded in more than one band.
      {1500, 1000, 1080, {1000, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns of " + std::to_string(c.height));
    TempDir folder;
    StripRecorder recorder(StripRecorder::kLinesPerFile, c.perPicture);
    std::string reason;
    ASSERT_TRUE(recorder.startColumns(folder.path(), c.height, reason)) << reason;
    EXPECT_TRUE(recorder.recordsColumns());
    addColumns(recorder, c.height, 0, c.columns);
    const std::string progress = recorder.progressText();
    EXPECT_EQ(progress.substr(progress.find(", ")), ", " + std::to_string(c.columns) + " columns");
    recorder.stop();
    expectPieces(finished(), c.widths, c.height, false);
    EXPECT_EQ(namesIn(folder.path()).size(), c.widths.size()) << "the column file went";
  }
}

TEST_F(Recording, AKilledColumnRecordingIsRecoveredIntoTheSamePiecesKeepingThoseInPlace) {
  const int height = 6;
  const std::string path = killedColumnRecording(dir.path(), height, 300, 650);
  ASSERT_FALSE(path.empty());
  const std::string content = readFile(path);
  EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
  const std::vector<RecordingResult> results = finished();
  expectPieces(results, {300, 300, 50}, height, true);
  ASSERT_EQ(results.size(), 3u);
  std::vector<std::string> pieces;
  for (const RecordingResult& result : results) pieces.push_back(result.path);
  const std::string first = readFile(pieces[0]), second = readFile(pieces[1]);
  EXPECT_FALSE(fs::exists(path));

  const struct {
    const char* what;
    std::string inTheWay;  // someone's file under the second piece's name, or none
    std::vector<std::string> written;
  } cases[] = {
      {"the last piece missing", "", {fileName(pieces[2])}},
      {"the second piece's name taken",
       "someone's file",
       {fileName(pieces[1]).substr(0, fileName(pieces[1]).size() - 4) + "-1.png",
        fileName(pieces[2])}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writeFile(path, content));
    fs::remove(pieces[2]);
    if (!c.inTheWay.empty()) {
      ASSERT_TRUE(writeFile(pieces[1], c.inTheWay));
    }
    CapturedStdout out;
    EXPECT_EQ(RecordingFinisher::recoverOrphans(dir.path()), 1);
    const std::vector<RecordingResult> again = finished();
    EXPECT_EQ(out.finish(), "");
    ASSERT_EQ(again.size(), c.written.size());
    for (size_t i = 0; i < again.size(); ++i) {
      ASSERT_TRUE(again[i].ok) << again[i].reason;
      EXPECT_EQ(fileName(again[i].path), c.written[i]);
      const long long at = again[i].path == pieces[2] ? 600 : 300;
      expectColumns(again[i].path, at, again[i].lines, height);
    }
    EXPECT_EQ(readFile(pieces[0]), first) << "the first piece, in place, is not written again";
    EXPECT_EQ(readFile(pieces[1]), c.inTheWay.empty() ? second : c.inTheWay);
    EXPECT_FALSE(fs::exists(path));
  }
}

// The header's picture width is a column file's own: one no picture may take is no recording.
TEST_F(Recording, AColumnFileAskingForPicturesOfNoWidthOrTooWideIsLeftAlone) {
  for (const int perPicture : {0, 32769}) {
    SCOPED_TRACE(perPicture);
    TempDir folder;
    std::string header = rowFileHeader(4, "strip_12_long.png");
    header.replace(0, 8, "MRCOLS01");
    for (int i = 0; i < 4; ++i) header[12 + i] = static_cast<char>((perPicture >> (8 * i)) & 0xFF);
    const std::string path = folder.path() + "/.recording-12.rows";
    ASSERT_TRUE(writeFile(path, header + std::string(4 * 3 * 2, '\x40')));
    CapturedStdout out;
    EXPECT_EQ(RecordingFinisher::recoverOrphans(folder.path()), 0);
    EXPECT_EQ(out.finish(), "OF_ERROR: recording: " + path + ": not a recording (bad header)\n");
    EXPECT_TRUE(finished().empty());
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{".recording-12.rows"});
  }
}
