// Every file and folder the program makes has the mode the umask it started with gives,
// though a library sets another umask, process-wide, while the files are made.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "RecordingFinisher.h"
#include "RunStatistics.h"
#include "SnapshotWriter.h"
#include "StripRecorder.h"
#include "TestSupport.h"
#include "base/FileModes.h"
#include "camerasettings/SettingsFile.h"
#include "ofConstants.h"
#include "ofUtils.h"

namespace fs = std::filesystem;

namespace {

const int kW = 16;

// The program starts with umask 022; another thread then sets 077 for the test's length,
// as a library does for a moment around its own temporary files.
class UmaskSetElsewhere {
public:
  UmaskSetElsewhere() : before(umask(022)) {
    FileModes::noteUmask();
    std::thread([] { umask(077); }).join();
  }
  ~UmaskSetElsewhere() {
    umask(before);
    FileModes::noteUmask();
  }

private:
  mode_t before;
};

// The permission bits in octal, as ls and chmod write them ("644"); "none" without a file.
std::string modeOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "none";
  char text[8];
  std::snprintf(text, sizeof(text), "%o", static_cast<unsigned>(info.st_mode & 07777));
  return text;
}

std::string onlyEntryStarting(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(prefix, 0) == 0) found.push_back(e.path().string());
  return found.size() == 1 ? found.front() : "";
}

void addRows(StripRecorder& recorder, int count) {
  const std::vector<unsigned char> row(kW * 3, 200);
  for (int i = 0; i < count; ++i) recorder.addRow(row.data());
}

// A recording whose process was killed with its rows on disk, as a crash leaves it.
void leaveKilledRecording(const std::string& folder) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StripRecorder recorder;
    std::string reason;
    if (!recorder.start(folder, kW, reason)) _exit(2);
    addRows(recorder, 10);
    waitUntil(
        [&folder] {
          const std::string rows = onlyEntryStarting(folder, ".recording-");
          return !rows.empty() && fs::file_size(rows) >= 64 + 10 * kW * 3;
        },
        30);
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
}

}  // namespace

TEST(FileModes, EveryFileAndFolderMadeHasTheStartsModesWhateverTheUmaskMeanwhile) {
  TempDir dir;
  const UmaskSetElsewhere umaskSet;
  std::map<std::string, std::string> made;  // path -> the mode it must have

  // A snapshot, on the writer's thread, in a folder it makes.
  {
    const std::string folder = dir.path() + "/snapshots/new";
    SnapshotWriter writer;
    const std::vector<unsigned char> pixels(kW * 4 * 3, 90);
    writer.save(folder + "/snapshot_1.png", pixels.data(), kW, 4, OF_IMAGE_COLOR);
    writer.waitUntilIdle();
    const std::vector<SnapshotWriter::Result> results = writer.takeFinished();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].reason;
    made[results[0].writtenPath] = "644";
    made[dir.path() + "/snapshots"] = "755";
    made[folder] = "755";
  }

  // A long strip: its row file while it records, its picture once finished.
  const std::string strips = dir.path() + "/strips";
  ASSERT_TRUE(fs::create_directory(strips));
  {
    RecordingFinisher::takeFinished();
    StripRecorder recorder;
    std::string reason;
    ASSERT_TRUE(recorder.start(strips, kW, reason)) << reason;
    addRows(recorder, 5);
    const std::string rows = onlyEntryStarting(strips, ".recording-");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(modeOf(rows), "644") << rows << " (recording)";
    recorder.stop();
    RecordingFinisher::waitUntilIdle();
    const std::vector<RecordingResult> results = RecordingFinisher::takeFinished();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].reason;
    made[results[0].path] = "644";
  }

  // A recording a killed run left: its row file, and the picture the next start makes of it.
  const std::string recovered = dir.path() + "/recovered";
  ASSERT_TRUE(fs::create_directory(recovered));
  leaveKilledRecording(recovered);
  {
    const std::string rows = onlyEntryStarting(recovered, ".recording-");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(modeOf(rows), "644") << rows << " (left by a killed run)";
    EXPECT_EQ(RecordingFinisher::recoverOrphans(recovered), 1);
    RecordingFinisher::waitUntilIdle();
    const std::vector<RecordingResult> results = RecordingFinisher::takeFinished();
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].ok) << results[0].reason;
    made[results[0].path] = "644";
  }

  // The pictures folder an installed program keeps its snapshots in: here a file stands
  // where the data folder would be.
  ASSERT_TRUE(writeFile(dir.path() + "/blocked", ""));
  std::string climb;
  for (int i = 0; i < 40; ++i) climb += "../";
  ofSetDataPathRoot(climb + dir.path().substr(1) + "/blocked/data/");
  EXPECT_EQ(ofUseWritableDataFolder(dir.path() + "/Pictures", "Marbel Rowdrift"),
            dir.path() + "/Pictures/Marbel Rowdrift");
  ofSetDataPathRoot("data/");
  made[dir.path() + "/Pictures"] = "755";
  made[dir.path() + "/Pictures/Marbel Rowdrift"] = "755";

  // The settings file in a folder of its own, and the statistics file.
  SettingsFile settings(dir.path() + "/config/marbel-rowdrift.ini");
  ASSERT_TRUE(settings.write("key", "value", "a test value"));
  made[dir.path() + "/config"] = "755";
  made[dir.path() + "/config/marbel-rowdrift.ini"] = "644";
  const std::string stats = dir.path() + "/stats.txt";
  setenv("MARBEL_ROWDRIFT_STATS", stats.c_str(), 1);
  RunStatistics::writeIfRequested();
  unsetenv("MARBEL_ROWDRIFT_STATS");
  made[stats] = "644";

  for (const auto& [path, mode] : made) EXPECT_EQ(modeOf(path), mode) << path;
}
