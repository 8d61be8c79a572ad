// The snapshot writer thread and the clean-up of temporaries left by killed runs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AtomicFileWriter.h"
#include "PngFiles.h"
#include "SnapshotWriter.h"
#include "TestSupport.h"
#include "ofConstants.h"
#include "ofUtils.h"

namespace fs = std::filesystem;

namespace {

const int kW = 8, kH = 4;

// Every byte has the same value, so a decoded picture tells by its value alone which save it came
// from.
std::vector<unsigned char> filled(unsigned char value) {
  return std::vector<unsigned char>(kW * kH * 3, value);
}

// Saves one picture of the given value under name and waits for the writer's results.
std::vector<SnapshotWriter::Result> savedOnce(SnapshotWriter& writer, const std::string& name,
                                              unsigned char value) {
  const std::vector<unsigned char> pixels = filled(value);
  writer.save(name, pixels.data(), kW, kH, OF_IMAGE_COLOR);
  // Results are collected only once the writer is idle; taken straight after save, the list could
  // still be empty.
  writer.waitUntilIdle();
  return writer.takeFinished();
}

// A process id that no process has: a child that has already been reaped.
pid_t endedProcessId() {
  const pid_t child = fork();
  // _exit ends the child without running the exit handlers or flushing the stdio buffers it
  // inherited from the test process.
  if (child == 0) _exit(0);
  // Until it is waited for, an ended child remains as a zombie and its id still counts as an
  // existing process.
  waitpid(child, nullptr, 0);
  return child;
}

// The real save, held back until released: a disk that is slow to take the file. The
// names go to order (when given) as the worker reaches them.
SnapshotWriter::Saver heldSaver(std::shared_future<void> released,
                                std::vector<std::string>* order = nullptr) {
  // The shared future is copied into the saver and every save waits on it; once it is released,
  // later saves pass straight through. The order pointer is only borrowed, so its vector must
  // outlive the writer's use of the saver.
  return [released, order](const std::string& name, ofPixels& pixels, std::string& written,
                           std::string& reason) {
    // Noted before the wait, so a name is listed when the worker reaches it and not when its file
    // is done. This runs on the worker thread, so a test should read the list only after
    // waitUntilIdle.
    if (order != nullptr) order->push_back(name);
    released.wait();
    return saveImageFromPixels(name, pixels, written, reason);
  };
}

}  // namespace

TEST(SnapshotWriter, WritesInTheOrderAskedWhileTheCallerGoesOn) {
  TempDir dir;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Declared before the writer and so destroyed after it, because the saver keeps a pointer to
  // this vector.
  std::vector<std::string> order;
  SnapshotWriter writer(heldSaver(released, &order));
  const std::vector<std::string> names = {dir.path() + "/a.png", dir.path() + "/b.png",
                                          dir.path() + "/c.png"};
  std::vector<unsigned char> pixels = filled(10);
  // The buffer is refilled after each save: the saves are handed 10, 20 and 30, and the last
  // refill, 40, belongs to no snapshot. If the writer kept the caller's pointer, the files would
  // show later values.
  for (size_t i = 0; i < names.size(); ++i) {
    writer.save(names[i], pixels.data(), kW, kH, OF_IMAGE_COLOR);
    // The writer holds its own copy: changing the caller's pixels changes no snapshot.
    pixels = filled(static_cast<unsigned char>(20 + 10 * i));
  }
  // The saver is still held, so these three lines hold whatever the worker's speed: work is
  // pending, nothing has finished, and takeFinished returns empty without waiting.
  EXPECT_TRUE(writer.busy());
  EXPECT_TRUE(writer.takeFinished().empty());
  EXPECT_FALSE(fs::exists(names[0]));

  release.set_value();
  writer.waitUntilIdle();
  const std::vector<SnapshotWriter::Result> results = writer.takeFinished();
  ASSERT_EQ(results.size(), 3u);
  // The order the worker reached the names and the order of the results are checked separately;
  // both must match the order of the save calls.
  EXPECT_EQ(order, names);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(results[i].ok) << results[i].logLines;
    EXPECT_EQ(results[i].writtenPath, names[i]);
    const DecodedPng png = readPng(names[i]);
    ASSERT_TRUE(png.ok) << names[i];
    EXPECT_EQ(png.rgb, filled(static_cast<unsigned char>(i == 0 ? 10 : 10 + 10 * i)));
  }
  EXPECT_FALSE(writer.busy());
}

TEST(SnapshotWriter, AFailureKeepsItsReasonAndErrorLineForTheCallerAndWritesNothing) {
  TempDir dir;
  // A plain file in the folder's place makes creating the folder fail with "Not a directory", for
  // root too, which a read-only folder would not.
  ASSERT_TRUE(writeFile(dir.path() + "/data", "a file where a folder should be"));
  const std::string name = dir.path() + "/data/snap.png";
  const std::vector<unsigned char> pixels = filled(1);
  std::vector<SnapshotWriter::Result> results;
  std::string printed;
  {
    // Capturing starts before the writer exists and ends after it is idle, so anything its thread
    // printed would be caught.
    CapturedStdout out;
    SnapshotWriter writer;
    writer.save(name, pixels.data(), kW, kH, OF_IMAGE_COLOR);
    writer.waitUntilIdle();
    results = writer.takeFinished();
    printed = out.finish();
  }
  EXPECT_EQ(printed, "") << "the worker prints nothing itself";
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_TRUE(results[0].writtenPath.empty());
  EXPECT_EQ(results[0].reason, "could not save " + name + ": could not create folder " +
                                   dir.path() + "/data: Not a directory");
  // The error line is handed over complete, with prefix and newline, so the caller can print it as
  // it is; the reason is the same text without them.
  EXPECT_EQ(results[0].logLines, "OF_ERROR: ofImage: " + results[0].reason + "\n");
}

// A saver may return false and leave the reason empty; the writer then supplies "could not save"
// and the name. The saver logged nothing, so logLines stays empty.
TEST(SnapshotWriter, ASaverThatGivesNoReasonStillLeavesOne) {
  SnapshotWriter writer(
      [](const std::string&, ofPixels&, std::string&, std::string&) { return false; });
  const std::vector<SnapshotWriter::Result> results = savedOnce(writer, "snap.png", 1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].reason, "could not save snap.png");
  EXPECT_EQ(results[0].logLines, "");
}

// finishAll is static and finds the writer by itself. The failing save stands between two good
// ones, to show that a failure does not stop the queue.
TEST(SnapshotWriter, FinishAllWritesEveryQueuedSaveAndPrintsUncollectedFailures) {
  TempDir dir;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  SnapshotWriter writer(heldSaver(released));
  const std::vector<unsigned char> pixels = filled(7);
  writer.save(dir.path() + "/one.png", pixels.data(), kW, kH, OF_IMAGE_COLOR);
  ASSERT_TRUE(writeFile(dir.path() + "/blocker", "a file where a folder should be"));
  writer.save(dir.path() + "/blocker/two.png", pixels.data(), kW, kH, OF_IMAGE_COLOR);
  writer.save(dir.path() + "/three.png", pixels.data(), kW, kH, OF_IMAGE_COLOR);
  // The release has to come from another thread, since finishAll blocks this one until the queue
  // is empty. The 50 ms let finishAll start while the first save is still held.
  std::thread later([&release] {
    usleep(50 * 1000);
    release.set_value();
  });
  CapturedStdout out;
  SnapshotWriter::finishAll();
  const std::string printed = out.finish();
  // Joined before release and the thread object go out of scope; destroying a thread that is still
  // joinable ends the program.
  later.join();
  EXPECT_TRUE(readPng(dir.path() + "/one.png").ok);
  EXPECT_TRUE(readPng(dir.path() + "/three.png").ok);
  EXPECT_FALSE(writer.busy());
  EXPECT_TRUE(writer.takeFinished().empty()) << "finishAll reported them";
  // rfind from position 0 with a result of 0 means "starts with"; the system's reason after the
  // name is left open.
  EXPECT_EQ(
      printed.rfind("OF_ERROR: ofImage: could not save " + dir.path() + "/blocker/two.png", 0), 0u)
      << printed;
}

// A temporary's name is .partial-, a process id, a dash and a number. A file is removed only if
// the whole name fits and no process has that id, so another running program's half-written file
// survives.
TEST(AtomicFileWriter, RemovesOnlyTemporariesOfEndedProcesses) {
  TempDir dir;
  const std::string ended = std::to_string(endedProcessId());
  const std::string self = std::to_string(getpid());
  // The parent is a process that is surely not this one and is normally still running, unlike the
  // reaped child.
  const std::string running = std::to_string(getppid());
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".partial-" + ended + "-0", true}, {".partial-" + ended + "-17", true},
      {".partial-" + self + "-3", false}, {".partial-" + running + "-4", false},
      {".partial-" + ended, false},       {".partial-" + ended + "-x", false},
      {".partial-abc-1", false},          {"snapshot_" + ended + ".png", false},
      {"partial-" + ended + "-1", false},
  };
  for (const Case& c : cases) ASSERT_TRUE(writeFile(dir.path() + "/" + c.name, "x")) << c.name;

  // The return value counts the files removed, here the two rows marked true; a folder that does
  // not exist counts as 0 and is no error.
  EXPECT_EQ(AtomicFileWriter::removeStaleTemporaries(dir.path()), 2);
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(dir.path() + "/" + c.name), !c.removed) << c.name;
  EXPECT_EQ(AtomicFileWriter::removeStaleTemporaries(dir.path() + "/missing"), 0);
}

// Both saves ask for snapshot_41. The first finds 41 taken and writes 42; the second, made after
// it, finds 41 and 42 taken and writes 43. The result's writtenPath, not the name asked for, tells
// the caller where the picture went.
TEST(SnapshotWriter, ATakenSnapshotNameGoesOnToTheNextFreeNumber) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.path() + "/snapshot_41.png", "an earlier snapshot"));
  SnapshotWriter writer;
  const std::vector<unsigned char> pixels = filled(3);
  for (int i = 0; i < 2; ++i)
    writer.save(dir.path() + "/snapshot_41.png", pixels.data(), kW, kH, OF_IMAGE_COLOR);
  writer.waitUntilIdle();
  const std::vector<SnapshotWriter::Result> results = writer.takeFinished();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].writtenPath, dir.path() + "/snapshot_42.png");
  EXPECT_EQ(results[1].writtenPath, dir.path() + "/snapshot_43.png");
  EXPECT_EQ(readFile(dir.path() + "/snapshot_41.png"), "an earlier snapshot");
  EXPECT_TRUE(readPng(dir.path() + "/snapshot_43.png").ok);
}

TEST(DataFolder, AnUnreadableExecutablePathGivesOneErrorLineAndNoSnapshotAnywhere) {
  TempDir dir;
  const std::string link = dir.path() + "/no-such-link";
  std::string printed;
  {
    CapturedStdout out;
    ofSetDataPathRootFrom(link, "data/");
    printed = out.finish();
  }
  EXPECT_EQ(printed, "OF_ERROR: ofSetDataPathRoot: cannot read the executable's path from " + link +
                         ": No such file or directory; no snapshot will be written\n");
  EXPECT_FALSE(ofDataPathRootIsKnown());

  // The working folder becomes the empty test folder, so a fallback to a relative data/ would show
  // up there, and one to an empty root as /data.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  SnapshotWriter writer;
  const std::vector<SnapshotWriter::Result> results = savedOnce(writer, "snapshot_7.png", 9);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].reason,
            "could not save snapshot_7.png: the data folder is unknown (the executable's path "
            "could not be read)");
  EXPECT_EQ(results[0].logLines, "OF_ERROR: ofImage: " + results[0].reason + "\n");
  EXPECT_FALSE(fs::exists(dir.path() + "/data")) << "no folder guessed beside the working one";
  EXPECT_FALSE(fs::exists("/data/snapshot_7.png"));

  // The data root is shared by the whole process, so a known one is put back for the tests that
  // follow.
  ofSetDataPathRootFrom("/proc/self/exe", "data/");
  EXPECT_TRUE(ofDataPathRootIsKnown());
}

TEST(DataFolder, AnExistingWritableDataFolderIsKeptAndAnyOtherGivesWayToThePicturesFolder) {
  TempDir dir;
  // Forty steps up reach / from any folder less deep than that, and .. at / stays at /. An
  // absolute path without its leading slash can then follow, so the root is given as a relative
  // path and still lands in the test's folder.
  std::string climb;
  for (int i = 0; i < 40; ++i) climb += "../";
  const std::string pictures = dir.path() + "/Pictures/";
  const std::string inPictures = dir.path() + "/Pictures/Marbel Rowdrift";
  // A file where the folder should be, as good as a read-only folder even for root.
  ASSERT_TRUE(writeFile(dir.path() + "/blocked", "not a folder"));
  ASSERT_TRUE(fs::create_directory(dir.path() + "/there"));
  ASSERT_TRUE(fs::create_directory(dir.path() + "/there/data"));
  ASSERT_TRUE(fs::create_directory(dir.path() + "/missing"));
  const struct {
    const char* beside;  // the executable's folder, under the test's own
    bool kept;
  } cases[] = {{"there", true}, {"missing", false}, {"blocked", false}};
  for (const auto& c : cases) {
    // Cleared for each case, so that finding the folder afterwards shows what this case did and
    // not an earlier one.
    fs::remove_all(dir.path() + "/Pictures");
    const std::string data = dir.path() + "/" + c.beside + "/data";
    ofSetDataPathRoot(climb + data.substr(1) + "/");
    const std::string folder = ofUseWritableDataFolder(pictures, "Marbel Rowdrift");
    // The returned path may still contain the ../ steps, so both sides are normalised before they
    // are compared.
    EXPECT_EQ(fs::path(folder).lexically_normal(), fs::path(c.kept ? data : inPictures))
        << c.beside;
    EXPECT_EQ(fs::path(ofToDataPath("snapshot_1.png")).lexically_normal(),
              fs::path((c.kept ? data : inPictures) + "/snapshot_1.png"))
        << c.beside;
    // The pictures folder is made only when it is needed; with a usable data folder nothing is
    // created there.
    EXPECT_EQ(fs::is_directory(inPictures), !c.kept) << c.beside;
    // The folder "missing" could take a data folder, but an absent one is not created: the choice
    // goes to the pictures folder instead.
    EXPECT_FALSE(fs::exists(dir.path() + "/missing/data")) << "the data folder was made";
  }
  ofSetDataPathRoot("data/");
}

// Files where both folders should be: as good as read-only folders, even for root.
TEST(DataFolder, WithNeitherFolderWritableOneLineSaysThereIsNowhereAndSnapshotsFail) {
  TempDir dir;
  std::string climb;
  for (int i = 0; i < 40; ++i) climb += "../";
  ASSERT_TRUE(writeFile(dir.path() + "/blocked", "not a folder"));
  ASSERT_TRUE(writeFile(dir.path() + "/Pictures", "not a folder either"));
  ofSetDataPathRoot(climb + dir.path().substr(1) + "/blocked/data/");
  // ofToDataPath("") is the root itself with its closing slash, which the error line leaves out.
  const std::string data = ofToDataPath("").substr(0, ofToDataPath("").size() - 1);
  std::string folder, printed;
  {
    CapturedStdout out;
    folder = ofUseWritableDataFolder(dir.path() + "/Pictures", "Marbel Rowdrift");
    printed = out.finish();
  }
  EXPECT_EQ(folder, "") << "no folder to name in \"snapshots go to\"";
  // One line names both folders in the order they were tried, each with its own reason.
  EXPECT_EQ(printed, "OF_ERROR: data folder: nowhere to write snapshots: " + data +
                         ": Not a directory; " + dir.path() +
                         "/Pictures/Marbel Rowdrift: Not a directory\n");

  SnapshotWriter writer;
  const std::vector<SnapshotWriter::Result> results = savedOnce(writer, "snapshot_7.png", 9);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_EQ(results[0].logLines.rfind("OF_ERROR: ofImage: ", 0), 0u) << results[0].logLines;
  // The failed snapshot names the pictures folder, the last one tried, so its message agrees with
  // the line printed above.
  EXPECT_NE(results[0].logLines.find(dir.path() + "/Pictures/Marbel Rowdrift"), std::string::npos)
      << results[0].logLines;
  ofSetDataPathRoot("data/");
}

TEST(DataFolder, ThePicturesFolderComesFromXdgPicturesDirElseHome) {
  const char* savedPictures = std::getenv("XDG_PICTURES_DIR");
  // Copied into a string at once, because the pointer from getenv may no longer be valid after
  // setenv changes the variable.
  const std::string keptPictures = savedPictures != nullptr ? savedPictures : "";
  setenv("XDG_PICTURES_DIR", "/srv/shots/", 1);
  // The closing slash is dropped, so callers can append a slash and a name.
  EXPECT_EQ(ofUserPicturesFolder(), "/srv/shots");
  unsetenv("XDG_PICTURES_DIR");
  const std::string keptHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(ofUserPicturesFolder(), "/home/ann/Pictures");
  setenv("HOME", keptHome.c_str(), 1);
  // Put back only if it was set before; otherwise the unsetenv above has already left it as it
  // was.
  if (savedPictures != nullptr) setenv("XDG_PICTURES_DIR", keptPictures.c_str(), 1);
}
