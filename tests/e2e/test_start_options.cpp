// The start options on the real program: refused values end it before anything opens,
// and accepted ones act as their check boxes would.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PngFiles.h"
#include "ProgramRun.h"
#include "RedirectedStderr.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Camera pixel (x, y): red and green name the row, blue the column.
void cameraPixel(int x, int y, unsigned char* rgb) {
  // The low byte of the row. It repeats every 256 rows, and green tells the repeats apart: row 93
  // gives 93, 50 and row 605 gives 93, 250.
  rgb[0] = static_cast<unsigned char>(y & 0xFF);
  // The row's high part in steps of 100, so 50, 150 or 250 for rows 0 to 767; from row 768 on the
  // sum no longer fits a byte and wraps. In those rows green is at least 50, so no camera pixel
  // can pass for the black of a strip line that was not written.
  rgb[1] = static_cast<unsigned char>((y >> 8) * 100 + 50);
  // Only the low byte of the column: columns 45 and 301 give the same blue, so a column is told
  // apart from others only within 256 of them.
  rgb[2] = static_cast<unsigned char>(x & 0xFF);
}

// What the program wrote on standard error while it ran with args (it must end by itself).
std::string stderrOf(const std::string& folder, const std::vector<std::string>& args, int& status) {
  const std::string path = folder + "/stderr";
  {
    // Mode "w" empties the file, so a caller that uses one folder for many runs reads only the
    // last run's text.
    FILE* file = std::fopen(path.c_str(), "w");
    // Must come before the ProgramRun below, so that the program's standard error already goes to
    // the file when it starts.
    RedirectedStderr redirected(fileno(file));
    ProgramRun run(folder, args, {}, false);
    status = run.waitForExit();
    std::fclose(file);
  }
  // Read only after the block has ended: its locals go in reverse order, first the run and then
  // the redirection, so this process has its own standard error back by now.
  return readFile(path);
}

// Full paths, in no particular order. A folder that does not exist yet gives an empty list instead
// of an exception, which lets the tests poll data before the program has made it.
std::vector<std::string> snapshotsIn(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind("snapshot_", 0) == 0) found.push_back(e.path().string());
  return found;
}

}  // namespace

TEST(StartOptions, ABadValueIsRefusedWithStatusTwoItsMessageAndWhereToLookFurther) {
  const std::string kBadRemote = "--remote takes [ADDRESS:]PORT with a port from 0 to 65535, not ";
  const std::string kBadSize =
      "--size takes a frame size WIDTHxHEIGHT from 160x120 to 3840x2160, not ";
  TempDir dir;
  // Done once for the whole table: stderrOf passes false as the run's last argument and starts
  // every case in this same folder.
  ProgramRun::prepare(dir.path());
  // Values come both as a separate argument and after "=", and a missing value has another message
  // than an empty one. The last cases show that the ranges follow --size wherever it stands:
  // "--scan-row 500 --size 320x240" is refused with 0 to 239, so the row cannot be judged before
  // all arguments are read. Without --size the limits are those of 640x480.
  const struct {
    std::vector<std::string> args;
    // Only the part that differs; the check below adds the program's name in front and the hint
    // about --help behind.
    std::string message;
  } cases[] = {
      {{"--scan-row", "480"}, "--scan-row takes a camera row from 0 to 479, not '480'"},
      {{"--scan-row", "-1"}, "--scan-row takes a camera row from 0 to 479, not '-1'"},
      {{"--scan-row", "12a"}, "--scan-row takes a camera row from 0 to 479, not '12a'"},
      {{"--scan-row", " 5"}, "--scan-row takes a camera row from 0 to 479, not ' 5'"},
      {{"--scan-row", "0x10"}, "--scan-row takes a camera row from 0 to 479, not '0x10'"},
      {{"--scan-row=99999999999"},
       "--scan-row takes a camera row from 0 to 479, not '99999999999'"},
      {{"--scan-row"}, "--scan-row needs a value"},
      {{"--scan-row="}, "--scan-row needs a non-empty value"},
      {{"--slit", "diagonal"}, "--slit takes row or column, not 'diagonal'"},
      {{"--slit=Column"}, "--slit takes row or column, not 'Column'"},
      {{"--slit"}, "--slit needs a value"},
      {{"--slit-width", "0"}, "--slit-width takes a number of camera lines from 1 to 64, not '0'"},
      {{"--slit-width=65"}, "--slit-width takes a number of camera lines from 1 to 64, not '65'"},
      {{"--slit-width", "+4"},
       "--slit-width takes a number of camera lines from 1 to 64, not '+4'"},
      {{"--preview", "--fullscreen=yes"}, "unknown argument '--fullscreen=yes'"},
      {{"--size", "100x100"}, kBadSize + "'100x100'"},
      {{"--remote", "http"}, kBadRemote + "'http'"},
      {{"--remote", "65536"}, kBadRemote + "'65536'"},
      {{"--remote", "127.0.0.1:"}, kBadRemote + "'127.0.0.1:'"},
      {{"--remote", ":8080"}, kBadRemote + "':8080'"},
      {{"--remote", "::1:8080"}, kBadRemote + "'::1:8080'"},
      {{"--remote", "[::1]8080"}, kBadRemote + "'[::1]8080'"},
      {{"--remote"}, "--remote needs a value"},
      {{"--render", "x.mp4", "--output", "y.png", "--remote", "8080"},
       "--remote cannot be used with --render"},
      {{"--size=3841x2160"}, kBadSize + "'3841x2160'"},
      {{"--size", "1920x2161"}, kBadSize + "'1920x2161'"},
      {{"--size", "640"}, kBadSize + "'640'"},
      {{"--size", "640x480x2"}, kBadSize + "'640x480x2'"},
      {{"--size", "x480"}, kBadSize + "'x480'"},
      {{"--size", "640 x 480"}, kBadSize + "'640 x 480'"},
      {{"--size"}, "--size needs a value"},
      {{"--size", "1280x720", "--scan-row", "720"},
       "--scan-row takes a camera row from 0 to 719, not '720'"},
      {{"--scan-row", "500", "--size", "320x240"},
       "--scan-row takes a camera row from 0 to 239, not '500'"},
      {{"--scan-column", "320", "--size", "320x240"},
       "--scan-column takes a camera column from 0 to 319, not '320'"},
      {{"--scan-column", "x"}, "--scan-column takes a camera column from 0 to 639, not 'x'"},
  };
  for (const auto& c : cases) {
    // Starts at a value that cannot pass for the expected 2.
    int status = -1;
    const std::string err = stderrOf(dir.path(), c.args, status);
    EXPECT_EQ(status, 2) << c.message;
    // Compares the whole text, so one extra line on standard error, such as a library's warning,
    // fails the case too.
    EXPECT_EQ(err, "marbel-rowdrift: " + c.message +
                       "\nTry 'marbel-rowdrift --help' for more information.\n");
  }
}

// Without --size the camera's own size decides which rows --scan-row may name (here the one
// stored for the source): one outside that frame is refused before the window opens.
TEST(StartOptions, ScanRowTakesTheRowsOfTheFrameTheCameraOpensAt) {
  const struct {
    // An empty storedSize leaves the settings file empty, and the rows are then those of a 480-row
    // frame.
    std::string storedSize, row;
    bool refused;
    std::string message;
  } cases[] = {
      {"1920x1080", "1000", false, ""},
      {"1920x1080", "1080", true, "--scan-row takes a camera row from 0 to 1079, not '1080'"},
      {"160x120", "120", true, "--scan-row takes a camera row from 0 to 119, not '120'"},
      {"", "480", true, "--scan-row takes a camera row from 0 to 479, not '480'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storedSize + " row " + c.row);
    TempDir dir;
    const std::string config = dir.path() + "/config";
    // The settings have to be in place before the program starts, and the file can only be written
    // once its folder exists.
    fs::create_directories(config + "/marbel-rowdrift");
    // The source's settings entry is named after the source's description.
    ASSERT_TRUE(writeFile(config + "/marbel-rowdrift/marbel-rowdrift.ini",
                          c.storedSize.empty() ? ""
                                               : "[ofVideoSettings-videotestsrc-pipeline]\nsize=" +
                                                     c.storedSize + "\n"));
    const std::vector<std::string> args = {"--source", "videotestsrc", "--scan-row", c.row};
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config};
    if (c.refused) {
      const std::string path = dir.path() + "/stderr";
      // stderrOf does not serve here, since it passes no environment and these runs need
      // XDG_CONFIG_HOME to find the stored size.
      FILE* file = std::fopen(path.c_str(), "w");
      int status = -1;
      {
        RedirectedStderr redirected(fileno(file));
        ProgramRun run(dir.path() + "/run", args, env);
        status = run.waitForExit();
      }
      // Closed after the inner block, so the redirection ends while the file's descriptor is still
      // open.
      std::fclose(file);
      EXPECT_EQ(status, 2);
      EXPECT_EQ(readFile(path), "marbel-rowdrift: " + c.message +
                                    "\nTry 'marbel-rowdrift --help' for more information.\n");
      continue;
    }
    ProgramRun run(dir.path() + "/run", args, env);
    // Row 1000 lies outside the 480 rows that hold without a stored size, so a window here shows
    // that the stored 1920x1080 set the limit.
    EXPECT_FALSE(run.waitForWindow().empty()) << run.output();
    ASSERT_TRUE(run.sendSignal(SIGTERM));
    EXPECT_EQ(run.waitForExit(), 0) << run.output();
  }
}

TEST(StartOptions, HelpListsEveryOption) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--help"});
  EXPECT_EQ(run.waitForExit(), 0);
  // Each option is looked for with two spaces before it, as at the start of its entry, so a mere
  // mention within another option's text after a single space does not count.
  for (const char* option :
       {"--source SOURCE", "--auto-save", "--preview", "--travelling", "--fullscreen", "--record",
        "--scan-row N", "--slit row|column", "--slit-width N", "--size WxH", "--scan-column N",
        "--render SOURCE", "--output PATH", "--overwrite", "--duration SECONDS", "--frames N",
        "--quiet", "--version", "--help"})
    EXPECT_NE(run.output().find(std::string("  ") + option), std::string::npos) << option;
}

// --auto-save writes a snapshot at the wrap, and every row after the first holds the
// camera row --scan-row named; that row is not stored for the next start.
TEST(StartOptions, AutoSaveAndScanRowShapeTheSnapshotOfTheFirstWrap) {
  TempDir dir;
  const std::string png = dir.path() + "/rows.png";
  ASSERT_TRUE(writePng(png, 640, 480, cameraPixel));
  const std::string config = dir.path() + "/config";
  ProgramRun run(
      dir.path() + "/run",
      {"--source", stillPictureSource(png, 60), "--auto-save", "--scan-row", "100", "--preview"},
      {"XDG_CONFIG_HOME=" + config});
  const std::string data = run.folder() + "/data";
  // 700 frames at most one a tick: twelve seconds or more.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // Ends at the first snapshot, when the program ends, or at the deadline. It reports nothing
  // itself; the assertions after it fail if no snapshot came.
  while (snapshotsIn(data).empty() && run.running() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(run.waitForOutput("take capture", 10)) << run.output();
  const std::vector<std::string> snapshots = snapshotsIn(data);
  ASSERT_EQ(snapshots.size(), 1u) << run.output();
  ASSERT_TRUE(run.sendSignal(SIGTERM));
  EXPECT_EQ(run.waitForExit(), 0);

  const DecodedPng shot = readPng(snapshots[0]);
  ASSERT_TRUE(shot.ok);
  unsigned char expected[3];
  // The top row, the next one, one in the middle and the last, so both ends of the strip are
  // covered.
  for (int row : {0, 1, 350, 699}) {
    // Three bytes a pixel, rows packed without padding: row 1 starts 640 pixels in, so its column
    // 300 is at byte (640 + 300) * 3 = 2820.
    const unsigned char* pixel = shot.rgb.data() + (static_cast<size_t>(row) * 640 + 300) * 3;
    // The picture stands still, so the same camera pixel is expected in every written row: 100,
    // 50, 44, where 44 is 300 - 256.
    cameraPixel(300, 100, expected);
    if (row == 0) {
      EXPECT_TRUE(pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0) << "the first wrap's top row";
    } else {
      EXPECT_TRUE(pixel[0] == expected[0] && pixel[1] == expected[1] && pixel[2] == expected[2])
          << "strip row " << row;
    }
  }
  // Looked at after the exit, because the program also stores settings as it ends; an earlier look
  // could miss a row stored then.
  EXPECT_EQ(readFile(config + "/marbel-rowdrift/marbel-rowdrift.ini").find("scanRow"),
            std::string::npos);
}

// --size: the camera is asked for that size, and the strip and its auto-saved snapshot
// follow it: W x 700 for rows, 700 x H for columns, each line from the frame of that size.
TEST(StartOptions, SizeShapesTheStripAndItsSnapshotsFromFramesOfThatSize) {
  // The row case fixes the scan row; a column one keeps the middle column unless
  // --scan-column fixes it for the run, which stores nothing.
  const struct {
    std::string slit;
    // scanLine is a camera row in the "row" case and a camera column in the "column" ones.
    int w, h, scanLine;
  } cases[] = {{"row", 1280, 720, 600}, {"column", 320, 240, 160}, {"column", 320, 240, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slit + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    TempDir dir;
    const std::string png = dir.path() + "/gradient.png";
    ASSERT_TRUE(writePng(png, c.w, c.h, cameraPixel));
    // Also picks the --scan-row value below: a 320x240 frame has no row 600 and the program would
    // refuse it, so the column cases pass 120.
    const bool column = c.slit == "column";
    // Ten lines a frame: a wrap in 70 frames.
    std::vector<std::string> args = {"--source",
                                     stillPictureSource(png, 60),
                                     "--auto-save",
                                     "--size",
                                     std::to_string(c.w) + "x" + std::to_string(c.h),
                                     "--slit",
                                     c.slit,
                                     "--slit-width",
                                     "10",
                                     "--scan-row",
                                     column ? "120" : "600"};
    // True only for the last case: 320 / 2 is 160, which the second case expects without naming
    // it, while 40 has to be asked for.
    const bool fixedColumn = column && c.scanLine != c.w / 2;
    if (fixedColumn) args.insert(args.end(), {"--scan-column", std::to_string(c.scanLine)});
    const std::string config = dir.path() + "/config";
    ProgramRun run(dir.path() + "/run", args, {"XDG_CONFIG_HOME=" + config});
    const std::string data = run.folder() + "/data";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (snapshotsIn(data).empty() && run.running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(run.waitForOutput("take capture", 10)) << run.output();
    ASSERT_TRUE(run.sendSignal(SIGTERM));
    EXPECT_EQ(run.waitForExit(), 0);
    const std::vector<std::string> snapshots = snapshotsIn(data);
    // Listed after the exit, so a snapshot written while the program was ending would count too.
    ASSERT_EQ(snapshots.size(), 1u) << run.output();
    const DecodedPng shot = readPng(snapshots[0]);
    ASSERT_TRUE(shot.ok);
    ASSERT_EQ(shot.width, column ? 700 : c.w);
    ASSERT_EQ(shot.height, column ? c.h : 700);
    // Strip line 15 of the first wrap holds camera line scanLine + 5, pixel for pixel.
    unsigned char expected[3];
    // Pixels along one strip line: 1280 for the row case, 240 for the column ones.
    const int length = column ? c.h : c.w;
    for (int i = 0; i < length; ++i) {
      // Strip lines run across the picture for rows and down it for columns, so the fixed 15 is y
      // in one case and x in the other.
      const int x = column ? 15 : i, y = column ? i : 15;
      // For the row case this is camera row 605, giving red 93 and green 250 with blue changing
      // along the line. For the column cases it is column 165 or 45, which keeps blue fixed while
      // red follows the row.
      column ? cameraPixel(c.scanLine + 5, i, expected) : cameraPixel(i, c.scanLine + 5, expected);
      // The stride is the snapshot's own width, 700 for columns: at i = 2 the pixel starts at byte
      // (2 * 700 + 15) * 3 = 4245.
      const unsigned char* pixel = shot.rgb.data() + (static_cast<size_t>(y) * shot.width + x) * 3;
      // An assertion rather than an expectation, so a wrong line is reported once, at its first
      // bad pixel, and not up to 1280 times. It also leaves the test, so later cases do not run.
      ASSERT_TRUE(std::equal(expected, expected + 3, pixel)) << "along the line at " << i;
    }
    EXPECT_EQ(readFile(config + "/marbel-rowdrift/marbel-rowdrift.ini").find("scanColumn="),
              std::string::npos);
  }
}
