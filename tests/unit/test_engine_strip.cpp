// The strip scanner on real GStreamer frames whose camera rows can all be told apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "AppGlobals.h"
#include "ControlPanel.h"
#include "EngineFixture.h"
#include "PngFiles.h"
#include "TestSupport.h"
#include "ofAppRunner.h"
#include "ofConstants.h"
#include "ofStatusLine.h"
#include "ofUtils.h"
#include "ofVideoGrabber.h"
#include "testApp.h"

namespace fs = std::filesystem;

namespace {

// The preview's picture, 160 wide in the frame's shape.
std::vector<unsigned char> previewOf(testApp& app) {
  // Call this once the preview holds a picture: the copy below reads straight through this
  // pointer, which is null until then. The size checks come first because the copy's length is
  // worked out from previewWidth() and previewHeight(), not from the image itself.
  const unsigned char* p = app.previewImage.getPixels();
  EXPECT_EQ(app.previewImage.width, app.previewWidth());
  EXPECT_EQ(app.previewImage.height, app.previewHeight());
  return std::vector<unsigned char>(
      p, p + static_cast<size_t>(app.previewWidth()) * app.previewHeight() * 3);
}

// The grabber's frame scaled straight to the preview's size.
std::vector<unsigned char> scaledFrameOf(testApp& app) {
  // Sized before the call, three bytes a pixel, because the grabber writes into memory the caller
  // provides. The picture is made from the frame the grabber holds now, so no tick may come
  // between filling a preview and comparing it with this.
  std::vector<unsigned char> pixels(static_cast<size_t>(app.previewWidth()) * app.previewHeight() *
                                    3);
  EXPECT_TRUE(
      app.grabber.getScaledPixels({app.previewWidth(), app.previewHeight()}, pixels.data()));
  return pixels;
}

// The camera frame's width and height, and the strip's height. A strip row is one whole camera
// row, so the strip is kW wide too.
const int kW = 640, kH = 480, kStripH = 700;

// The scan row is remembered in the preferences file: a file of the test's own.
const std::string& configHome = useTemporaryConfigHome();
// Built from configHome, so it has to stay below it: globals of one source file are initialised
// from top to bottom.
const std::string preferencesFile = configHome + "/marbel-rowdrift/marbel-rowdrift.ini";

// Camera pixel (x, y): red and green name the row, blue the column.
void cameraPixel(int x, int y, unsigned char* rgb) {
  // Row 240 gives red 240 and green 50; row 300 gives red 44 and green 150. Green is at least 50,
  // so no camera pixel is black, and black can stand for a strip row not yet written. Blue repeats
  // after 256 columns.
  rgb[0] = static_cast<unsigned char>(y & 0xFF);
  rgb[1] = static_cast<unsigned char>((y >> 8) * 100 + 50);
  rgb[2] = static_cast<unsigned char>(x & 0xFF);
}

void writeRowsPng(const std::string& path) { writePng(path, kW, kH, cameraPixel); }

// The camera row a strip row holds, from its first pixel; -1 for black.
int cameraRowOf(const unsigned char* stripRow) {
  // Unambiguous, because cameraPixel keeps green at 50 or more.
  if (stripRow[0] == 0 && stripRow[1] == 0 && stripRow[2] == 0) return -1;
  // Undoes cameraPixel: red 44 and green 150 give 44 + ((150 - 50) / 100) * 256 = 300. Only the
  // row's first pixel is read; rowIsWholeCameraRow checks the rest.
  return stripRow[0] + ((stripRow[1] - 50) / 100) * 256;
}

// Compares all 640 pixels, so a row that is shifted, cut short or mixed from two camera rows fails
// even where its first pixel is right.
bool rowIsWholeCameraRow(const unsigned char* stripRow, int cameraRow) {
  unsigned char expected[3];
  for (int x = 0; x < kW; ++x) {
    cameraPixel(x, cameraRow, expected);
    if (stripRow[x * 3] != expected[0] || stripRow[x * 3 + 1] != expected[1] ||
        stripRow[x * 3 + 2] != expected[2])
      return false;
  }
  return true;
}

std::vector<std::string> snapshotsIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code passed in, a folder that is missing or is a plain file gives an empty list
  // instead of an exception. The directory's own order is unspecified, hence the sort.
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

class StripEngine : public EngineFixture {
protected:
  void SetUp() override {
    EngineFixture::SetUp();
    png = dir.path() + "/rows.png";
    // The picture has to be on disk before a test calls start(), which hands its path to the
    // source.
    writeRowsPng(png);
    useDataFolder(dir.path() + "/data");
    dataFolder = dir.path() + "/data";
  }
  // Starts the engine on the fixture, at the given frame rate, live or clock-synced.
  void start(int fps, bool live) { startOn(app, stillPictureSource(png, fps, live)); }
  // Runs ticks until n more new frames have been sampled.
  void runNewFrames(int n) { runFrames(app, n); }
  // Points into the live strip, so later frames change what it shows; copy the pixels to compare
  // across ticks. Needs at least one sampled frame, since the strip has no pixels before that, and
  // r from 0 to 699.
  const unsigned char* stripRow(int r) { return app.stripImage.getPixels() + r * kW * 3; }

  std::string png, dataFolder;
  // GoogleTest builds a new fixture object for each test, so row index, strip and switches start
  // afresh.
  testApp app;
};

}  // namespace

TEST_F(StripEngine, StartsEmptyWithTheStartValues) {
  start(10, true);
  EXPECT_EQ(app.rowIndex, 0);
  EXPECT_FLOAT_EQ(app.scanLineY, 240.0f);
  EXPECT_FALSE(app.bMoveScanLine || app.bAutoSave || app.bVideoVisible || bInited);
  // The strip gets its pixels with the first new frame, not at start-up.
  EXPECT_EQ(app.stripImage.getPixels(), nullptr);
  EXPECT_EQ(app.previewImage.getPixels(), nullptr);
}

TEST_F(StripEngine, TheFirstNewFrameWritesRowOneAndATickWithoutAFrameChangesNothing) {
  start(10, true);
  RecordingPanel panel;
  // Set before the first frame, so that the report for row 1 is recorded too.
  gui = &panel;
  runNewFrames(1);
  EXPECT_TRUE(bInited);
  // The index moves on before the row is written: the first frame goes to row 1, and row 0 waits
  // for the wrap.
  EXPECT_EQ(app.rowIndex, 1);
  EXPECT_EQ(app.stripImage.width, 640);
  EXPECT_EQ(app.stripImage.height, 700);
  EXPECT_EQ(app.previewImage.getPixels(), nullptr) << "a hidden preview holds no frame";
  EXPECT_EQ(cameraRowOf(stripRow(0)), -1);
  EXPECT_TRUE(rowIsWholeCameraRow(stripRow(1), 240));
  for (int r = 2; r < kStripH; ++r) ASSERT_EQ(cameraRowOf(stripRow(r)), -1) << r;
  EXPECT_EQ(panel.values, std::vector<float>{1.0f});

  // 10 frames a second: nearly every tick brings none. A source starting up may deliver
  // two frames close together, so look at the first tick that brought none.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int row = app.rowIndex;
    const size_t reported = panel.values.size();
    // A copy, because update() writes into the strip in place.
    const std::vector<unsigned char> before(app.stripImage.getPixels(),
                                            app.stripImage.getPixels() + kW * kStripH * 3);
    app.update();
    // A tick that did bring a frame says nothing about idle ticks, so the next attempt starts with
    // a new row, count and copy.
    if (app.grabber.isFrameNew()) continue;
    EXPECT_EQ(app.rowIndex, row);
    EXPECT_EQ(panel.values.size(), reported);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), app.stripImage.getPixels()));
    return;
  }
  FAIL() << "every tick brought a new frame from a 10 fps source";
}

TEST_F(StripEngine, APreviewSwitchedOnBeforeAnyFrameShowsTheFirst) {
  start(10, true);
  app.toggleVideoVisible(1);
  EXPECT_EQ(app.previewImage.getPixels(), nullptr);
  runNewFrames(1);
  ASSERT_NE(app.previewImage.getPixels(), nullptr);
  EXPECT_EQ(previewOf(app), scaledFrameOf(app)) << "the frame straight at the preview's size";
}

TEST_F(StripEngine, AHiddenPreviewHoldsNothingAndSwitchingOnShowsTheNewestFrameAtOnce) {
  // A still picture would make an old preview and a new one look alike; the moving ball tells them
  // apart. This source replaces the fixture's, so setup() is called here instead of start().
  ofVideoGrabber::setSourceOverride(
      "videotestsrc is-live=true pattern=ball ! capsfilter caps=video/x-raw,framerate=30/1");
  {
    CapturedStdout quiet;
    app.setup();
    ASSERT_TRUE(app.grabber.bGrabberInited) << quiet.finish();
  }
  // Copies the whole frame, so that it can be compared after the grabber has moved on to another.
  const auto frameOf = [](const unsigned char* p) {
    return std::vector<unsigned char>(p, p + kW * kH * 3);
  };
  const auto preview = [this] { return previewOf(app); };
  const auto scaled = [this] { return scaledFrameOf(app); };
  runNewFrames(1);
  const std::vector<unsigned char> first = frameOf(app.grabber.getPixels());
  runNewFrames(5);
  // If the picture had not changed, the comparisons below could not tell the newest frame from an
  // earlier one.
  ASSERT_NE(frameOf(app.grabber.getPixels()), first) << "the ball should have moved";
  EXPECT_EQ(app.previewImage.getPixels(), nullptr) << "a preview never shown is never filled";

  app.toggleVideoVisible(1);
  ASSERT_NE(app.previewImage.getPixels(), nullptr);
  EXPECT_EQ(preview(), scaled()) << "switched on, it shows the newest frame at once";
  runNewFrames(2);
  EXPECT_EQ(preview(), scaled()) << "a shown preview follows every frame";

  app.toggleVideoVisible(0);
  // Hiding keeps the last picture, unlike a preview never shown, which has no pixels at all. The
  // copy is what the next five frames must leave alone.
  const std::vector<unsigned char> shown = preview();
  runNewFrames(5);
  EXPECT_EQ(preview(), shown) << "a hidden preview is left alone";
  app.toggleVideoVisible(1);
  EXPECT_EQ(preview(), scaled()) << "shown again, it catches up at once";
}

TEST_F(StripEngine, TheFixedLineSamplesCameraRow240IntoEveryRowAndWrapsAfter700) {
  start(1000, false);
  RecordingPanel panel;
  gui = &panel;
  // One frame short of the wrap: the index runs from 1 to 699, so only row 0 is left unwritten.
  runNewFrames(699);
  EXPECT_EQ(cameraRowOf(stripRow(0)), -1) << "row 0 stays black through the first cycle";
  for (int r = 1; r < kStripH; ++r) ASSERT_TRUE(rowIsWholeCameraRow(stripRow(r), 240)) << r;
  runNewFrames(1);
  EXPECT_EQ(app.rowIndex, 0);
  EXPECT_TRUE(rowIsWholeCameraRow(stripRow(0), 240));
  ASSERT_EQ(panel.values.size(), 700u);
  // Report i carries row (i + 1) % 700: the first is 1, number 698 is 699, and number 699, at the
  // wrap, is 0.
  EXPECT_EQ(panel.values[0], 1.0f);
  EXPECT_EQ(panel.values[698], 699.0f);
  EXPECT_EQ(panel.values[699], 0.0f);
  EXPECT_TRUE(snapshotsIn(dataFolder).empty()) << "auto-save is off";
}

TEST_F(StripEngine, TheTravellingLineGivesStripRowRCameraRowCeil24RBy35) {
  start(1000, false);
  app.toggleMoveScanLine(1);
  EXPECT_FLOAT_EQ(app.scanLineY, 240.0f) << "moves only with the next new frame";
  // The 700th frame is needed for row 0, which is written last.
  runNewFrames(700);
  // The line moves 480/700 = 24/35 camera rows for each strip row, rounded up; adding 34 before
  // the integer division does the rounding. Row 1 gives 58 / 35 = 1, and row 698 gives 16786 / 35
  // = 479. The last strip row is left out because the formula overshoots there.
  for (int r = 0; r < kStripH - 1; ++r) {
    const int expected = (24 * r + 34) / 35;
    ASSERT_TRUE(rowIsWholeCameraRow(stripRow(r), expected)) << "strip row " << r;
  }
  // The formula would give (24 * 699 + 34) / 35 = 480, one past the last camera row, so the line
  // is held at 479.
  EXPECT_TRUE(rowIsWholeCameraRow(stripRow(699), 479)) << "never past the last camera row";
  EXPECT_EQ(cameraRowOf(stripRow(1)), 1);
  EXPECT_EQ(cameraRowOf(stripRow(35)), 24);
  EXPECT_EQ(cameraRowOf(stripRow(350)), 240);
  EXPECT_EQ(cameraRowOf(stripRow(698)), 479);

  app.toggleMoveScanLine(0);
  EXPECT_FALSE(app.bMoveScanLine);
  EXPECT_FLOAT_EQ(app.scanLineY, 240.0f);
}

TEST_F(StripEngine, AutoSaveWritesOneSnapshotPerWrapTheFirstWithABlackTopRow) {
  start(1000, false);
  app.toggleAutoSave(1);
  // The argument sets the state, it does not flip it: any flipping here would leave auto-save off,
  // and -1 counts as on just as 1 does.
  app.toggleAutoSave(-1);
  ASSERT_TRUE(app.bAutoSave);
  CapturedStdout out;
  runNewFrames(699);
  // Waiting first makes the empty folder mean that no snapshot was asked for, not that one is
  // still being written.
  app.waitForSnapshots();
  EXPECT_TRUE(snapshotsIn(dataFolder).empty());
  runNewFrames(1);
  app.waitForSnapshots();
  // Kept from before the second wrap, so that first[0] is surely the first wrap's file when it is
  // decoded below.
  const std::vector<std::string> first = snapshotsIn(dataFolder);
  ASSERT_EQ(first.size(), 1u);
  runNewFrames(699);
  app.waitForSnapshots();
  EXPECT_EQ(snapshotsIn(dataFolder).size(), 1u);
  runNewFrames(1);
  app.waitForSnapshots();
  EXPECT_EQ(snapshotsIn(dataFolder).size(), 2u);
  runNewFrames(50);
  app.waitForSnapshots();
  EXPECT_EQ(snapshotsIn(dataFolder).size(), 2u);
  const std::string printed = out.finish();
  EXPECT_EQ(printed.find("OF_ERROR"), std::string::npos) << printed;
  // One message per wrap, printed without a line break, so two captures run together.
  EXPECT_NE(printed.find("take capturetake capture"), std::string::npos) << printed;

  const DecodedPng png = readPng(first[0]);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 700);
  const std::vector<unsigned char>& saved = png.rgb;
  // The snapshot is taken when the index returns to 0 but before that frame's row is written, so
  // row 0 is still black in it.
  EXPECT_EQ(cameraRowOf(&saved[0]), -1) << "the first wrap's snapshot has a black top row";
  for (int r = 1; r < kStripH; ++r) ASSERT_TRUE(rowIsWholeCameraRow(&saved[r * kW * 3], 240)) << r;
  EXPECT_EQ(fs::path(first[0]).filename().string().rfind("snapshot_", 0), 0u);
}

TEST_F(StripEngine, ASnapshotEqualsTheStripByteForByteAndLeavesItUnchanged) {
  start(1000, false);
  app.toggleMoveScanLine(1);
  // Stops mid-cycle with the line travelling, so the strip holds differing rows above a black
  // remainder, and rows swapped or lost in the file would show.
  runNewFrames(300);
  const std::vector<unsigned char> strip(app.stripImage.getPixels(),
                                         app.stripImage.getPixels() + kW * kStripH * 3);
  {
    CapturedStdout out;
    app.takeCapture();
    app.waitForSnapshots();
    EXPECT_EQ(out.finish(), "take capture");
  }
  EXPECT_TRUE(std::equal(strip.begin(), strip.end(), app.stripImage.getPixels()));
  const std::vector<std::string> files = snapshotsIn(dataFolder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(readPng(files[0]).rgb, strip);
}

// The name's number is the kit's millisecond count, an unsigned one: past 2^31 half the time
// (for weeks on end), where a signed format would write snapshot_-2143278890.png.
TEST_F(StripEngine, ASnapshotIsNamedAfterTheUnsignedMillisecondCountReadAroundIt) {
  start(1000, false);
  runNewFrames(1);
  // The wall clock as it is, and moved to about 3 * 2^30 whatever the date.
  const unsigned int shift = 0xC0000000u - ofGetSystemTime();
  // The second clock's shift is an unsigned difference: were the system clock at 5000, it would be
  // 3221220472, and the clock would read 3221225472 and run on from there. That is above 2^31 =
  // 2147483648, where a signed number turns negative.
  const struct {
    const char* what;
    std::function<unsigned int()> clock;  // empty: the engine's own
  } clocks[] = {
      {"the wall clock", nullptr},
      {"a clock past 2^31", [shift] { return ofGetSystemTime() + shift; }},
  };
  for (const auto& c : clocks) {
    SCOPED_TRACE(c.what);
    // Nothing puts the engine's own clock back, so the case without a clock has to come first in
    // the table.
    if (c.clock) app.snapshotClock = c.clock;
    // Clears the previous round's snapshot, so that the single file found below belongs to this
    // clock.
    for (const std::string& earlier : snapshotsIn(dataFolder)) fs::remove(earlier);
    const auto read = [&c] { return c.clock ? c.clock() : ofGetSystemTime(); };
    const unsigned int before = read();
    {
      CapturedStdout quiet;
      app.takeCapture();
      app.waitForSnapshots();
    }
    // The two readings bracket the one used for the name. Differences from the first reading hold
    // across the wrap: with before 4294967290, a name of 4 and after 10, they are 10 and 16, still
    // in order.
    const unsigned int after = read();
    const std::vector<std::string> files = snapshotsIn(dataFolder);
    ASSERT_EQ(files.size(), 1u);
    const std::string name = fs::path(files[0]).filename().string();
    std::smatch number;
    ASSERT_TRUE(std::regex_match(name, number, std::regex(R"(snapshot_(\d{1,10})\.png)"))) << name;
    // Ten digits can exceed 32 bits, so the number is read into a wider type and its range checked
    // before it is narrowed.
    const unsigned long long ms = std::stoull(number[1]);
    ASSERT_LE(ms, 0xFFFFFFFFull) << name;
    // In the count's own arithmetic, which wraps at 2^32.
    EXPECT_LE(static_cast<unsigned int>(ms) - before, after - before)
        << name << " is not between " << before << " and " << after;
  }
}

TEST_F(StripEngine, CaptureBeforeTheFirstFrameOrIntoAnUnusableFolderWritesNothingAndStaysSilent) {
  start(10, true);
  {
    CapturedStdout out;
    app.takeCapture();
    // Compared without waiting for the writer: a strip without pixels is refused inside
    // takeCapture() itself.
    EXPECT_EQ(out.finish(), "take captureOF_ERROR: error saving image - pixels aren't allocated\n");
  }
  EXPECT_FALSE(sBeep.getIsPlaying());

  runNewFrames(1);
  // A plain file takes the folder's place, so no snapshot can be created beneath that path.
  fs::remove_all(dataFolder);
  ASSERT_TRUE(writeFile(dataFolder, "a file where the data folder should be"));
  {
    CapturedStdout out;
    app.takeCapture();
    app.waitForSnapshots();
    const std::string printed = out.finish();
    EXPECT_EQ(printed.rfind("take captureOF_ERROR: ", 0), 0u) << printed;
    EXPECT_NE(printed.find(dataFolder), std::string::npos) << printed;
  }
  EXPECT_FALSE(sBeep.getIsPlaying());
}

TEST_F(StripEngine, ASlowSnapshotWriteLeavesTheTickGoingAndLandsInOrderWithTheShutterAfter) {
  start(1000, false);
  ASSERT_FALSE(sBeep.getIsPlaying()) << "nothing sounds before the first snapshot";
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Filled by the writer's callback and read only after waitForSnapshots(), when both writes are
  // over.
  std::vector<std::string> order;
  // A disk slow to take the file: the real save, held back until released.
  app.snapshotWriter = std::make_unique<SnapshotWriter>(
      [&order, released](const std::string& name, ofPixels& pixels, std::string& written,
                         std::string& reason) {
        // Noted before the wait, so the list shows the order in which the writes began.
        order.push_back(name);
        released.wait();
        return saveImageFromPixels(name, pixels, written, reason);
      });
  auto stripNow = [this] {
    return std::vector<unsigned char>(app.stripImage.getPixels(),
                                      app.stripImage.getPixels() + kW * kStripH * 3);
  };
  app.toggleMoveScanLine(1);
  runNewFrames(100);
  const std::vector<unsigned char> first = stripNow();
  CapturedStdout out;
  app.takeCapture();
  // The capture has returned although its write is held back; the hundred frames that follow show
  // that the scan does not wait for it.
  const int rowAtAsk = app.rowIndex;
  runNewFrames(100);
  EXPECT_EQ(app.rowIndex, rowAtAsk + 100) << "the ticks go on while the writer is busy";
  const std::vector<unsigned char> second = stripNow();
  app.takeCapture();
  // Moves the strip on after the second request too. Both files must show the strip as it was when
  // asked for, not as it is when the write is let through.
  runNewFrames(10);
  EXPECT_TRUE(snapshotsIn(dataFolder).empty());
  EXPECT_FALSE(sBeep.getIsPlaying()) << "no shutter before the file is in place";

  // Has to come before the wait below, which needs both held writes to finish. The future is
  // shared, so this one release lets both through.
  release.set_value();
  app.waitForSnapshots();
  EXPECT_TRUE(sBeep.getIsPlaying());
  EXPECT_EQ(out.finish(), "take capturetake capture");
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(readPng(dataFolder + "/" + order[0]).rgb, first);
  EXPECT_EQ(readPng(dataFolder + "/" + order[1]).rgb, second);
  EXPECT_EQ(snapshotsIn(dataFolder).size(), 2u);
}

// The scan row the user chooses: remembered between runs, so every case starts without one.
class ScanRow : public StripEngine {
protected:
  void SetUp() override {
    // setup() reads the stored row, so the file must be gone before a case calls start().
    fs::remove(preferencesFile);
    StripEngine::SetUp();
  }
  void TearDown() override {
    StripEngine::TearDown();
    // Removed last, so that a row stored during the tear-down would not reach the next case.
    fs::remove(preferencesFile);
  }
  // The camera row the next new frame writes into the strip.
  int sampledRow() {
    runNewFrames(1);
    return cameraRowOf(stripRow(app.rowIndex));
  }
};

// The preview covers (20, 20) to (179, 139) in the view's top-down coordinates; preview row
// p shows camera row 4p, and the marker is drawn on p.
TEST_F(ScanRow, AClickOnThePreviewChoosesTheCameraRowUnderThePointer) {
  start(1000, false);
  app.toggleVideoVisible(1);
  // The row is (y - 20) * 4: y 83 gives 252 and y 139 gives 476. The cases build on one another:
  // the ignored clicks expect the 252 left by the third, and the last one, at y 80, shows that
  // clicks still work.
  struct Case {
    int x, y, button;
    int row;  // the scan row after the click
  } cases[] = {
      {20, 20, 0, 0},     {179, 139, 0, 476}, {100, 83, 0, 252},  // corners and a middle
      {100, 50, 1, 252},  {100, 50, 2, 252},                      // other buttons: nothing
      {19, 50, 0, 252},   {180, 50, 0, 252},  {100, 19, 0, 252},  // beside the preview
      {100, 140, 0, 252}, {400, 400, 0, 252},                     // on the strip below it
      {60, 80, 0, 240},
  };
  for (const Case& c : cases) {
    app.mousePressed(c.x, c.y, c.button);
    // Ends the drag the press may have begun, so the next case starts without one.
    app.mouseReleased(c.x, c.y, c.button);
    EXPECT_EQ(app.scanRow, c.row) << c.x << "," << c.y << " button " << c.button;
    EXPECT_FLOAT_EQ(app.scanLineY, static_cast<float>(c.row)) << "the marker follows at once";
  }
  EXPECT_EQ(sampledRow(), 240);
  EXPECT_TRUE(rowIsWholeCameraRow(stripRow(app.rowIndex), 240));

  app.toggleVideoVisible(0);
  // On a shown preview this click would choose row (100 - 20) * 4 = 320.
  app.mousePressed(100, 100, 0);
  EXPECT_EQ(app.scanRow, 240) << "a hidden preview takes no clicks";
}

TEST_F(ScanRow, ADragFollowsThePointerHeldAtTheFrameEdgesAndIsRememberedWhenLetGo) {
  start(1000, false);
  app.toggleVideoVisible(1);
  ofSetStatusText("");
  app.mousePressed(30, 30, 0);
  EXPECT_EQ(app.scanRow, 40);
  EXPECT_EQ(ofGetStatusText(), "Scan row 40");
  // Once begun on the preview, a drag may leave it: x no longer matters and the row is held within
  // 0 to 479. Pointer y 400 works out at 1520 and gives 479, a row no click on the preview
  // reaches; y -30 works out at -200 and gives 0.
  const std::pair<int, int> drags[] = {{30, 31}, {300, 139}, {30, 400}, {30, -30}, {30, 60}};
  const int rows[] = {44, 476, 479, 0, 160};
  for (size_t i = 0; i < 5; ++i) {
    app.mouseDragged(drags[i].first, drags[i].second, 0);
    EXPECT_EQ(app.scanRow, rows[i]) << "drag to y " << drags[i].second;
  }
  EXPECT_EQ(ofGetStatusText(), "Scan row 160");
  EXPECT_FALSE(fs::exists(preferencesFile)) << "nothing is stored while the drag goes on";
  EXPECT_EQ(sampledRow(), 160);

  app.mouseReleased(30, 60, 0);
  EXPECT_NE(readFile(preferencesFile).find("scanRow=160"), std::string::npos)
      << readFile(preferencesFile);
  app.mouseDragged(30, 100, 0);
  EXPECT_EQ(app.scanRow, 160) << "after the release a drag moves nothing";
}

TEST_F(ScanRow, ArrowAndPageKeysMoveTheRowWithinTheFrameWhileThePreviewIsShown) {
  start(1000, false);
  app.toggleVideoVisible(1);
  // Arrows move one row and page keys 40, held within the frame: 30 - 40 gives 0, and 450 + 40
  // gives 479.
  struct Case {
    int key;
    int from, to;
  } cases[] = {
      {OF_KEY_UP, 240, 239},
      {OF_KEY_DOWN, 240, 241},
      {OF_KEY_PAGE_UP, 240, 200},
      {OF_KEY_PAGE_DOWN, 240, 280},
      {OF_KEY_UP, 0, 0},
      {OF_KEY_PAGE_UP, 30, 0},
      {OF_KEY_DOWN, 479, 479},
      {OF_KEY_PAGE_DOWN, 450, 479},
      {OF_KEY_LEFT, 240, 240},
      {OF_KEY_RIGHT, 240, 240},
      {'a', 240, 240},
  };
  for (const Case& c : cases) {
    app.setScanRow(c.from, false);
    // Emptied after the starting row is set, so that any text found below comes from the key
    // press.
    ofSetStatusText("");
    app.keyPressed(c.key);
    EXPECT_EQ(app.scanRow, c.to) << "key " << c.key << " from " << c.from;
    EXPECT_FLOAT_EQ(app.scanLineY, static_cast<float>(c.to));
    // Left and 'a' have codes below Up, and Right is excluded by name. A key stopped at the edge
    // still counts: Up from row 0 shows "Scan row 0".
    const bool moves = c.key >= OF_KEY_UP && c.key != OF_KEY_RIGHT;
    EXPECT_EQ(ofGetStatusText(), moves ? "Scan row " + std::to_string(c.to) : "") << c.key;
  }
  app.setScanRow(130, false);
  app.keyPressed(OF_KEY_DOWN);
  EXPECT_EQ(sampledRow(), 131);

  // Hidden, nothing shows the row: a stray key must not change every later strip.
  app.exit();
  app.toggleVideoVisible(0);
  ofSetStatusText("");
  for (int key : {OF_KEY_UP, OF_KEY_PAGE_DOWN}) app.keyPressed(key);
  EXPECT_EQ(app.scanRow, 131);
  EXPECT_EQ(ofGetStatusText(), "");
  EXPECT_EQ(sampledRow(), 131);
  // A second exit, so that a row wrongly taken from the stray keys would reach the file and be
  // seen. The line break in the search keeps 131 from matching a longer number.
  app.exit();
  EXPECT_NE(readFile(preferencesFile).find("scanRow=131\n"), std::string::npos)
      << readFile(preferencesFile);
}

// A key held down repeats 20 to 30 times a second: the row is stored once the keys rest,
// and at exit, not at every press.
TEST_F(ScanRow, TheRowTheKeysChoseIsStoredOnceTheyRestAndAtExit) {
  start(1000, false);
  app.toggleVideoVisible(1);
  // Read before the first press, so the time measured below covers the presses and the tick
  // together.
  const auto pressed = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; ++i) app.keyPressed(OF_KEY_DOWN);
  EXPECT_FALSE(fs::exists(preferencesFile)) << "stored at a press";
  app.update();
  // On a stalled machine the keys may already have rested long enough for the row to be stored, so
  // the check counts only while little time has passed.
  if (std::chrono::steady_clock::now() - pressed < std::chrono::milliseconds(400)) {
    EXPECT_FALSE(fs::exists(preferencesFile)) << "stored at the tick right after the keys";
  }
  ASSERT_TRUE(waitUntil(
      [&] {
        // Nothing else ticks the engine here, so the condition runs update() itself on each try
        // until the row is stored.
        app.update();
        return readFile(preferencesFile).find("scanRow=245\n") != std::string::npos;
      },
      30))
      << readFile(preferencesFile);

  app.keyPressed(OF_KEY_PAGE_UP);
  // Still the old row: the press that moved the scan to 245 - 40 = 205 has not touched the file,
  // so it is exit() that stores it.
  EXPECT_NE(readFile(preferencesFile).find("scanRow=245\n"), std::string::npos);
  app.exit();
  EXPECT_NE(readFile(preferencesFile).find("scanRow=205\n"), std::string::npos)
      << readFile(preferencesFile);
}

TEST_F(ScanRow, TheTravellingLineStillDecidesAndSwitchedOffGivesBackTheChosenRow) {
  start(1000, false);
  app.setScanRow(100);
  app.toggleMoveScanLine(1);
  // Remembered but not applied, since the line is travelling; it takes effect when the travelling
  // is switched off.
  app.setScanRow(300);
  EXPECT_FLOAT_EQ(app.scanLineY, 100.0f) << "chosen while travelling: no jump yet";
  // Brings the row index to 35, where the travelling line stands at 35 * 24 / 35 = 24.
  runNewFrames(35);
  EXPECT_FLOAT_EQ(app.scanLineY, 24.0f) << "the row index decides while travelling";
  app.toggleMoveScanLine(0);
  EXPECT_FLOAT_EQ(app.scanLineY, 300.0f);
  EXPECT_EQ(sampledRow(), 300);
}

TEST_F(ScanRow, TheChosenRowIsUsedAtTheNextStartAndABadStoredOneIsIgnoredWithAWarning) {
  start(1000, false);
  // Called without the second argument, this stores the row straight away: the next engine finds
  // it although this one has not exited.
  app.setScanRow(123);
  {
    testApp next;
    CapturedStdout out;
    next.setup();
    EXPECT_EQ(out.finish().find("OF_WARNING: preferences"), std::string::npos);
    EXPECT_EQ(next.scanRow, 123);
    EXPECT_FLOAT_EQ(next.scanLineY, 123.0f);
    // Switching off a line that was not travelling must also land on the chosen row, not on the
    // middle one.
    next.toggleMoveScanLine(0);
    EXPECT_FLOAT_EQ(next.scanLineY, 123.0f);
  }
  // The value as the file holds it, and as the warning echoes it: on one line, as written.
  const struct {
    // The stored text goes into the file as it stands, so "12\\n" here is a backslash and an n
    // there. Read back it is a line break, which the warning spells as \x0A to stay on one line.
    // Quotes are dropped in reading, but the space inside them is kept and makes the value
    // invalid.
    std::string stored, echoed;
  } cases[] = {
      {"480", "480"},
      {"-1", "-1"},
      {"12a", "12a"},
      {"", ""},
      {"99999999999", "99999999999"},
      {"\" 77\"", " 77"},
      {"+77", "+77"},                // as on the command line: no space, no '+'
      {"1,2", "1,2"},                // read by the settings file as a list
      {"12\\n", "12\\x0A"},          // an escaped line break
      {"@Invalid()", "@Invalid()"},  // read as no value at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // Rewritten before each new engine is set up, so one bad value cannot affect the next case.
    ASSERT_TRUE(writeFile(preferencesFile, "[General]\nscanRow=" + c.stored + "\n"));
    testApp next;
    CapturedStdout out;
    next.setup();
    const std::string printed = out.finish();
    const std::vector<std::string> warnings =
        linesStartingWith(printed, "OF_WARNING: preferences: ");
    // A rejected value falls back to the middle row, 240, and is not pulled to the nearest valid
    // one: 480 does not become 479, nor -1 become 0.
    EXPECT_EQ(next.scanRow, 240);
    ASSERT_EQ(warnings.size(), 1u) << printed;
    EXPECT_EQ(warnings[0], "OF_WARNING: preferences: " + preferencesFile + ": stored scan row '" +
                               c.echoed + "' is not a row from 0 to 479; ignored");
  }
}
