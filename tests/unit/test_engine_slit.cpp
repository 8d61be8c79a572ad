// Row and column slits of one or more lines, on frames whose every pixel names its row and
// column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AppGlobals.h"
#include "CameraSettings.h"
#include "CameraSettingsDialogData.h"
#include "ControlPanel.h"
#include "EngineFixture.h"
#include "PngFiles.h"
#include "RecordingFinisher.h"
#include "TestSupport.h"
#include "ofAppRunner.h"
#include "ofConstants.h"
#include "ofPreferences.h"
#include "ofStatusLine.h"
#include "ofVideoGrabber.h"
#include "testApp.h"

namespace fs = std::filesystem;

namespace {

const int kW = 640, kH = 480;

// Runs during static initialisation, before any test starts. It must stay above preferencesFile,
// which is built from it in declaration order.
const std::string& configHome = useTemporaryConfigHome();
const std::string preferencesFile = configHome + "/marbel-rowdrift/marbel-rowdrift.ini";

// Camera pixel (x, y): red is the row's low byte, blue the column's, green the high bits of
// both (never 0, so no camera pixel is black; distinct up to 3840 x 2160).
void gradientPixel(int x, int y, unsigned char* rgb) {
  rgb[0] = static_cast<unsigned char>(y & 0xFF);
  rgb[1] = static_cast<unsigned char>(1 + (y >> 8) * 16 + (x >> 8));
  rgb[2] = static_cast<unsigned char>(x & 0xFF);
}

class EngineSlit : public EngineFixture {
protected:
  void SetUp() override {
    fs::remove(preferencesFile);
    EngineFixture::SetUp();
    png = dir.path() + "/gradient.png";
    ASSERT_TRUE(writePng(png, kW, kH, gradientPixel));
    dataFolder = dir.path() + "/data";
    useDataFolder(dataFolder);
  }
  void TearDown() override {
    EngineFixture::TearDown();
    fs::remove(preferencesFile);
  }
  void start(testApp& into) { startOn(into, stillPictureSource(png, 1000, false)); }
  void runNewFrames(int n) { runFrames(*app, n); }
  // The strip pixel at strip line `line`, position `along` it (a row strip's line is a row).
  const unsigned char* stripPixel(int line, int along) {
    const bool column = app->slitDirection == SlitDirection::Column;
    const int x = column ? line : along, y = column ? along : line;
    return app->stripImage.getPixels() + (static_cast<size_t>(y) * app->stripWidth + x) * 3;
  }
  // Strip line `line` holds camera line `cameraLine` (a row, or a column), pixel for pixel.
  bool lineHolds(int line, int cameraLine) {
    const bool column = app->slitDirection == SlitDirection::Column;
    const int length = column ? app->camHeight : app->camWidth;
    unsigned char expected[3];
    for (int i = 0; i < length; ++i) {
      gradientPixel(column ? cameraLine : i, column ? i : cameraLine, expected);
      if (!std::equal(expected, expected + 3, stripPixel(line, i))) return false;
    }
    return true;
  }
  bool lineIsBlack(int line) {
    const bool column = app->slitDirection == SlitDirection::Column;
    for (int i = 0; i < (column ? app->camHeight : app->camWidth); ++i) {
      const unsigned char* p = stripPixel(line, i);
      if (p[0] != 0 || p[1] != 0 || p[2] != 0) return false;
    }
    return true;
  }
  // The camera line (row, or column) a strip line holds, read from its first pixel.
  int cameraLineAt(int line) {
    const unsigned char* p = stripPixel(line, 0);
    if (app->slitDirection == SlitDirection::Column) return (p[1] - 1) * 256 + p[2];
    return (p[1] - 1) / 16 * 256 + p[0];
  }
  // Has the settings dialog open the camera at w x h (stored for it, once it opened); the
  // engine takes the size with the next frame.
  void chooseSizeInDialog(int w, int h) {
    ofVideoGrabber::setSettingsDialog([w, h](const CameraSettingsDialogData& data, std::string&) {
      data.chooseSize({w, h});
      return CameraSettings::DialogResult::Accepted;
    });
    CapturedStdout quiet;
    app->cameraSetting();
    quiet.finish();
    ofVideoGrabber::setSettingsDialog(nullptr);
  }
  std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().string());
    return names;
  }

  std::string png, dataFolder;
  // A fresh application for each start, as a new run makes one.
  void restart() {
    made = std::make_unique<testApp>();
    app = made.get();
    start(*app);
  }
  // As restart(), the camera asked for w x h frames of a gradient of that size.
  void restartAt(int w, int h) {
    ASSERT_TRUE(writePng(png, w, h, gradientPixel));
    made = std::make_unique<testApp>();
    app = made.get();
    app->setCameraSize({w, h});
    start(*app);
  }

  // Members are destroyed in reverse order, so the application goes before globals, the window and
  // the temporary folder it uses. app below is initialised from made and has to follow it.
  std::unique_ptr<testApp> made = std::make_unique<testApp>();
  testApp* app = made.get();
};

}  // namespace

// The first frame writes strip lines width .. 2 width - 1 from the camera lines from the scan
// line on, moved back to stay inside the frame; every other strip line stays black.
TEST_F(EngineSlit, EachFrameGivesTheSlitsCameraLinesInsideTheFrame) {
  struct Case {
    SlitDirection direction;
    int width, scanLine;
    int firstCameraLine;
  } cases[] = {
      {SlitDirection::Row, 1, 240, 240},    {SlitDirection::Row, 1, 0, 0},
      {SlitDirection::Row, 1, 479, 479},    {SlitDirection::Row, 4, 100, 100},
      {SlitDirection::Row, 4, 478, 476},    {SlitDirection::Column, 1, 320, 320},
      {SlitDirection::Column, 1, 0, 0},     {SlitDirection::Column, 1, 639, 639},
      {SlitDirection::Column, 4, 300, 300}, {SlitDirection::Column, 4, 638, 636},
  };
  for (const Case& c : cases) {
    const bool column = c.direction == SlitDirection::Column;
    SCOPED_TRACE((column ? "column " : "row ") + std::to_string(c.scanLine) + " width " +
                 std::to_string(c.width));
    restart();
    app->setSlit(c.direction, c.width);
    if (column) {
      app->setScanColumn(c.scanLine, false);
    } else {
      app->setScanRow(c.scanLine, false);
    }
    runNewFrames(1);
    ASSERT_EQ(app->stripImage.width, column ? 700 : 640);
    ASSERT_EQ(app->stripImage.height, column ? 480 : 700);
    EXPECT_EQ(app->rowIndex, c.width);
    for (int line = 0; line < app->stripLength(); ++line) {
      const bool written = line >= c.width && line < 2 * c.width;
      if (written) {
        EXPECT_TRUE(lineHolds(line, c.firstCameraLine + line - c.width)) << "strip line " << line;
      } else {
        ASSERT_TRUE(lineIsBlack(line)) << "strip line " << line;
      }
    }
  }
}

// Another camera size: the row strip is as wide as the frame, the column strip as tall, and
// the slit's lines come from the frame of that size, at its middle and against its edges.
TEST_F(EngineSlit, EveryCameraSizeGivesStripsOfItsSizeFromItsOwnLines) {
  struct Size {
    int w, h;
  } sizes[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
  struct Case {
    SlitDirection direction;
    int width;
    bool atEdge;
  } cases[] = {{SlitDirection::Row, 1, false},
               {SlitDirection::Row, 4, true},
               {SlitDirection::Column, 1, false},
               {SlitDirection::Column, 4, true}};
  for (const Size& size : sizes) {
    for (const Case& c : cases) {
      const bool column = c.direction == SlitDirection::Column;
      const int extent = column ? size.w : size.h;
      const int scanLine = c.atEdge ? extent - 2 : extent / 2;
      const int first = std::min(scanLine, extent - c.width);
      SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) +
                   (column ? " column " : " row ") + std::to_string(scanLine) + " width " +
                   std::to_string(c.width));
      restartAt(size.w, size.h);
      ASSERT_EQ(app->camWidth, size.w);
      ASSERT_EQ(app->camHeight, size.h);
      app->setSlit(c.direction, c.width);
      if (column) {
        app->setScanColumn(scanLine, false);
      } else {
        app->setScanRow(scanLine, false);
      }
      runNewFrames(1);
      ASSERT_EQ(app->stripImage.width, column ? 700 : size.w);
      ASSERT_EQ(app->stripImage.height, column ? size.h : 700);
      for (int line = 0; line < app->stripLength(); ++line) {
        const bool written = line >= c.width && line < 2 * c.width;
        if (written) {
          EXPECT_TRUE(lineHolds(line, first + line - c.width)) << "strip line " << line;
        } else {
          ASSERT_TRUE(lineIsBlack(line)) << "strip line " << line;
        }
      }
    }
  }
}

// The settings dialog opens the camera at another size: the strip takes that size, black,
// from the next frame on, the scan lines stay inside the frame and the window is refitted.
TEST_F(EngineSlit, ASizeChosenInTheSettingsDialogGivesAStripOfThatSize) {
  const struct {
    SlitDirection direction;
    int w, h;
  } cases[] = {{SlitDirection::Row, 320, 240},
               {SlitDirection::Row, 1280, 720},
               {SlitDirection::Column, 320, 240}};
  for (const auto& c : cases) {
    const bool column = c.direction == SlitDirection::Column;
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (column ? " column" : " row"));
    restart();
    RecordingPanel panel;
    gui = &panel;
    app->setSlit(c.direction, 1);
    app->setScanRow(470, false);
    app->setScanColumn(630, false);
    runNewFrames(3);
    ofVideoGrabber::setSettingsDialog([&c](const CameraSettingsDialogData& data, std::string&) {
      data.chooseSize({c.w, c.h});
      return CameraSettings::DialogResult::Accepted;
    });
    CapturedStdout quiet;
    app->cameraSetting();
    const std::string said = quiet.finish();
    ofVideoGrabber::setSettingsDialog(nullptr);
    runNewFrames(2);
    EXPECT_EQ(app->camWidth, c.w) << said;
    EXPECT_EQ(app->camHeight, c.h)
        << said << " grabber " << app->grabber.width << "x" << app->grabber.height;
    EXPECT_EQ(app->stripImage.width, column ? 700 : c.w);
    EXPECT_EQ(app->stripImage.height, column ? c.h : 700);
    EXPECT_EQ(panel.resized, 1);
    EXPECT_LT(app->scanRow, c.h);
    EXPECT_LT(app->scanColumn, c.w);
    // A fresh strip: the two frames since wrote lines 1 and 2 only.
    EXPECT_EQ(app->rowIndex, 2);
    EXPECT_FALSE(lineIsBlack(1));
    EXPECT_TRUE(lineIsBlack(3));
    gui = nullptr;
  }
}

// A scan line never chosen is the middle of whatever frame the camera gives; a chosen one
// stays where it was, inside the frame.
TEST_F(EngineSlit, ANewFrameSizeMovesOnlyAScanLineNeverChosenToItsMiddle) {
  restart();
  chooseSizeInDialog(320, 240);
  runNewFrames(1);
  ASSERT_EQ(app->camHeight, 240);
  EXPECT_EQ(app->scanRow, 120);
  EXPECT_EQ(app->scanColumn, 160);
  app->setScanRow(100, false);
  chooseSizeInDialog(1280, 720);
  runNewFrames(1);
  ASSERT_EQ(app->camHeight, 720);
  EXPECT_EQ(app->scanRow, 100);
  EXPECT_EQ(app->scanColumn, 640);
}

// The scan row and column stored are lines of the frame the camera opens at, here at the
// size stored for it: kept when they lie in it, else ignored with one warning each.
TEST_F(EngineSlit, TheStoredScanLinesAreLinesOfTheFrameTheCameraOpensAt) {
  const struct {
    int w, h, row, column;
    bool kept;
  } cases[] = {{1920, 1080, 1000, 1800, true}, {160, 120, 400, 600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    fs::remove(preferencesFile);
    ASSERT_TRUE(writePng(png, c.w, c.h, gradientPixel));
    restart();
    chooseSizeInDialog(c.w, c.h);
    runNewFrames(1);
    ASSERT_EQ(app->camHeight, c.h);
    ASSERT_TRUE(ofStoreScanRow(c.row));
    ASSERT_TRUE(ofStoreChoice("scanColumn", std::to_string(c.column)));

    made = std::make_unique<testApp>();
    app = made.get();
    CapturedStdout out;
    app->setup();
    const std::string printed = out.finish();
    ASSERT_EQ(app->camWidth, c.w) << printed;
    ASSERT_EQ(app->camHeight, c.h) << printed;
    const std::vector<std::string> warnings =
        linesStartingWith(printed, "OF_WARNING: preferences: ");
    if (c.kept) {
      EXPECT_TRUE(warnings.empty()) << printed;
      EXPECT_EQ(app->scanRow, c.row);
      EXPECT_EQ(app->scanColumn, c.column);
      runNewFrames(1);
      EXPECT_TRUE(lineHolds(1, c.row));
    } else {
      ASSERT_EQ(warnings.size(), 2u) << printed;
      EXPECT_NE(warnings[0].find("stored scan row '400' is not a row from 0 to 119; ignored"),
                std::string::npos)
          << warnings[0];
      EXPECT_NE(warnings[1].find("stored scan column '600' is not from 0 to 159; ignored"),
                std::string::npos)
          << warnings[1];
      EXPECT_EQ(app->scanRow, 60);
      EXPECT_EQ(app->scanColumn, 80);
    }
  }
}

// The strip the camera's old size gave is auto-saved as a wrap would save it, and a
// recording of that size ends, saying why; one that holds nothing yet goes on at the new size.
TEST_F(EngineSlit, ANewFrameSizeAutoSavesTheStripItHadAndEndsARecordingSayingWhy) {
  RecordingFinisher::takeFinished();
  fs::create_directories(dataFolder);
  restart();
  app->toggleAutoSave(1);
  app->toggleMoveScanLine(1);
  runNewFrames(3);
  app->toggleRecording(1);
  runNewFrames(20);
  const std::vector<unsigned char> strip(app->stripImage.getPixels(),
                                         app->stripImage.getPixels() + kW * 700 * 3);
  chooseSizeInDialog(320, 240);
  CapturedStdout out;
  runNewFrames(1);
  ASSERT_EQ(app->camWidth, 320);
  EXPECT_FALSE(app->bRecording);
  EXPECT_EQ(ofGetStatusText(), "Recording ended: the frame size changed to 320 \u00d7 240");
  app->waitForSnapshots();
  RecordingFinisher::waitUntilIdle();
  app->update();
  const std::string printed = out.finish();
  std::vector<std::string> snapshots, strips;
  for (const std::string& file : filesIn(dataFolder))
    (fs::path(file).filename().string().rfind("snapshot_", 0) == 0 ? snapshots : strips)
        .push_back(file);
  ASSERT_EQ(snapshots.size(), 1u) << printed;
  const DecodedPng saved = readPng(snapshots[0]);
  ASSERT_TRUE(saved.ok);
  EXPECT_EQ(saved.width, kW);
  EXPECT_TRUE(saved.rgb == strip) << "the snapshot is the strip of the old size";
  ASSERT_EQ(strips.size(), 1u) << printed;
  EXPECT_EQ(readPng(strips[0]).height, 20);
  EXPECT_EQ(ofGetStatusText(), "Saved " + fs::path(strips[0]).filename().string() +
                                   " (20 rows) \u00b7 recording ended: the frame size changed "
                                   "to 320 \u00d7 240");

  // Switched on while the camera reopens: nothing recorded of the old size, so it goes on.
  fs::remove_all(dataFolder);
  fs::create_directories(dataFolder);
  app->toggleAutoSave(0);
  app->toggleRecording(1);
  chooseSizeInDialog(640, 480);
  runNewFrames(4);
  EXPECT_TRUE(app->bRecording);
  app->toggleRecording(0);
  RecordingFinisher::waitUntilIdle();
  const std::vector<std::string> after = filesIn(dataFolder);
  ASSERT_EQ(after.size(), 1u);
  const DecodedPng recorded = readPng(after[0]);
  EXPECT_EQ(recorded.width, 640);
  EXPECT_EQ(recorded.height, 4);
  RecordingFinisher::takeFinished();
}

TEST_F(EngineSlit, AColumnStripFillsLeftToRightWrapsAndAutoSavesWithItsFirstColumnBlack) {
  start(*app);
  RecordingPanel panel;
  gui = &panel;
  app->setSlit(SlitDirection::Column, 1);
  app->toggleAutoSave(1);
  CapturedStdout out;
  runNewFrames(699);
  app->waitForSnapshots();
  EXPECT_TRUE(filesIn(dataFolder).empty());
  EXPECT_EQ(panel.values.back(), 699.0f) << "the read-out shows the strip column written";
  runNewFrames(1);
  app->waitForSnapshots();
  EXPECT_EQ(app->rowIndex, 0);
  EXPECT_EQ(panel.values.back(), 0.0f);
  const std::vector<std::string> saved = filesIn(dataFolder);
  ASSERT_EQ(saved.size(), 1u) << out.finish();
  const DecodedPng picture = readPng(saved[0]);
  ASSERT_TRUE(picture.ok);
  ASSERT_EQ(picture.width, 700);
  ASSERT_EQ(picture.height, 480);
  for (int y = 0; y < kH; ++y) {
    const unsigned char* row = &picture.rgb[static_cast<size_t>(y) * 700 * 3];
    ASSERT_TRUE(row[0] == 0 && row[1] == 0 && row[2] == 0) << "first column, row " << y;
    unsigned char expected[3];
    gradientPixel(320, y, expected);
    for (int x = 1; x < 700; ++x) ASSERT_TRUE(std::equal(expected, expected + 3, &row[x * 3])) << x;
  }
  EXPECT_TRUE(lineHolds(0, 320)) << "the wrap's frame writes the first column";
}

// 700 is no multiple of 8: the last frame of a cycle fills the 4 lines left, and the next
// wraps.
TEST_F(EngineSlit, AWideSlitAdvancesItsWidthAFrameAndWrapsAndAutoSavesAtTheStripsEnd) {
  for (SlitDirection direction : {SlitDirection::Row, SlitDirection::Column}) {
    const bool column = direction == SlitDirection::Column;
    SCOPED_TRACE(column ? "column" : "row");
    restart();
    app->setSlit(direction, 8);
    app->toggleAutoSave(1);
    fs::remove_all(dataFolder);
    CapturedStdout out;
    runNewFrames(87);
    app->waitForSnapshots();
    EXPECT_EQ(app->rowIndex, 696);
    EXPECT_TRUE(filesIn(dataFolder).empty());
    for (int line = 0; line < 700; ++line) {
      if (line < 8) {
        ASSERT_TRUE(lineIsBlack(line)) << line;
      } else {
        ASSERT_TRUE(lineHolds(line, (column ? 320 : 240) + line % 8)) << line;
      }
    }
    runNewFrames(1);
    app->waitForSnapshots();
    EXPECT_EQ(app->rowIndex, 0);
    EXPECT_EQ(filesIn(dataFolder).size(), 1u) << out.finish();
  }
}

// Across the columns in the proportion the row slit travels down the rows.
TEST_F(EngineSlit, TheTravellingLineCrossesTheColumns) {
  start(*app);
  app->setSlit(SlitDirection::Column, 1);
  app->toggleMoveScanLine(1);
  for (int frames = 1; frames <= 699; frames += 349) {
    runNewFrames(frames == 1 ? 1 : 349);
    // ceil of the travelling position, the last column at the right edge.
    const int column = std::min(639, static_cast<int>(std::ceil(app->rowIndex / 700.0 * 640.0)));
    EXPECT_TRUE(lineHolds(app->rowIndex, column)) << "strip column " << app->rowIndex;
  }
  app->toggleMoveScanLine(0);
  runNewFrames(1);
  EXPECT_TRUE(lineHolds(app->rowIndex, 320)) << "switched off, the chosen column again";
}

// Left/Right and Home/End move the column only while the preview is shown; Up and Down,
// the row keys, leave it alone.
TEST_F(EngineSlit, ThePreviewAndTheKeysChooseTheColumnWhichIsStoredForTheNextStart) {
  start(*app);
  app->setSlit(SlitDirection::Column, 1);
  app->mousePressed(100, 60, 0);
  EXPECT_EQ(app->scanColumn, 320) << "a hidden preview takes no clicks";

  app->toggleVideoVisible(1);
  app->mousePressed(100, 60, 0);
  EXPECT_EQ(app->scanColumn, 320);
  EXPECT_EQ(ofGetStatusText(), "Scan column 320");
  app->mousePressed(21, 130, 0);
  EXPECT_EQ(app->scanColumn, 4);
  app->mouseDragged(5, 60, 0);
  EXPECT_EQ(app->scanColumn, 0) << "held at the frame's left edge";
  app->mouseDragged(400, 60, 0);
  EXPECT_EQ(app->scanColumn, 639) << "held at the frame's right edge";
  app->mouseDragged(60, 200, 0);
  EXPECT_EQ(app->scanColumn, 160);
  app->mouseReleased(60, 200, 0);
  EXPECT_NE(readFile(preferencesFile).find("scanColumn=160\n"), std::string::npos);

  const struct {
    int key, from, to;
  } keys[] = {{OF_KEY_RIGHT, 160, 161}, {OF_KEY_LEFT, 160, 159}, {OF_KEY_END, 160, 200},
              {OF_KEY_HOME, 160, 120},  {OF_KEY_HOME, 10, 0},    {OF_KEY_END, 630, 639},
              {OF_KEY_UP, 160, 160},    {OF_KEY_DOWN, 160, 160}, {OF_KEY_PAGE_DOWN, 160, 160}};
  for (const auto& k : keys) {
    app->setScanColumn(k.from, false);
    app->keyPressed(k.key);
    EXPECT_EQ(app->scanColumn, k.to) << "key " << k.key << " from " << k.from;
  }
  EXPECT_EQ(app->scanRow, 240) << "a column slit's keys leave the scan row alone";
  app->setScanColumn(200, false);
  app->keyPressed(OF_KEY_RIGHT);
  app->exit();
  EXPECT_NE(readFile(preferencesFile).find("scanColumn=201\n"), std::string::npos)
      << "the keys' column is stored at the latest at exit";

  restart();
  EXPECT_EQ(app->scanColumn, 201);
  EXPECT_EQ(app->scanRow, 240);
}

TEST_F(EngineSlit, TheChosenSlitIsTheNextStartsSlit) {
  start(*app);
  app->setSlit(SlitDirection::Column, 4);
  app->setScanColumn(100);
  app->rememberSlit();
  EXPECT_EQ(app->slitText(), "Column 100, width 4");
  restart();
  EXPECT_EQ(app->slitDirection, SlitDirection::Column);
  EXPECT_EQ(app->slitWidth, 4);
  EXPECT_EQ(app->scanColumn, 100);
  runNewFrames(1);
  EXPECT_EQ(app->stripImage.width, 700);
  EXPECT_TRUE(lineHolds(4, 100) && lineHolds(7, 103));

  app->setSlit(SlitDirection::Row, 1);
  app->rememberSlit();
  EXPECT_EQ(app->slitText(), "Row 240");
  restart();
  EXPECT_EQ(app->slitDirection, SlitDirection::Row);
  EXPECT_EQ(app->slitWidth, 1);
}

// A stored value out of range is ignored with one warning naming it; the rest still hold.
TEST_F(EngineSlit, AStoredSlitValueOutOfRangeIsIgnoredWithOneWarning) {
  const struct {
    std::string stored, warning;
  } cases[] = {
      {"scanColumn=640", "stored scan column '640' is not from 0 to 639; ignored"},
      {"scanColumn=-1", "stored scan column '-1' is not from 0 to 639; ignored"},
      {"slit=diagonal", "stored slit 'diagonal' is not row or column; ignored"},
      {"slitWidth=65", "stored slit width '65' is not from 1 to 64; ignored"},
      {"slitWidth=0", "stored slit width '0' is not from 1 to 64; ignored"},
      {"slitWidth=4x", "stored slit width '4x' is not from 1 to 64; ignored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    fs::create_directories(fs::path(preferencesFile).parent_path());
    const bool slitLine = c.stored.rfind("slit=", 0) == 0;
    writeFile(preferencesFile,
              "[General]\n" + std::string(slitLine ? "" : "slit=column\n") + c.stored + "\n");
    made = std::make_unique<testApp>();
    app = made.get();
    ofVideoGrabber::setSourceOverride(stillPictureSource(png, 1000, false));
    CapturedStdout out;
    app->setup();
    const std::string printed = out.finish();
    EXPECT_EQ(app->scanColumn, 320);
    EXPECT_EQ(app->slitWidth, 1);
    EXPECT_EQ(app->slitDirection, slitLine ? SlitDirection::Row : SlitDirection::Column);
    const size_t at = printed.find(c.warning);
    EXPECT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.find(c.warning, at + 1), std::string::npos) << "one warning: " << printed;
  }
}

TEST_F(EngineSlit, ALongStripOfAWideRowSlitHoldsEveryRowOfEveryFrame) {
  RecordingFinisher::takeFinished();
  fs::create_directories(dataFolder);
  start(*app);
  app->setSlit(SlitDirection::Row, 4);
  app->setScanRow(100, false);
  runNewFrames(3);
  app->toggleRecording(1);
  ASSERT_TRUE(app->bRecording);
  runNewFrames(10);
  app->toggleRecording(0);
  RecordingFinisher::waitUntilIdle();
  const std::vector<std::string> files = filesIn(dataFolder);
  ASSERT_EQ(files.size(), 1u);
  const DecodedPng picture = readPng(files[0]);
  ASSERT_TRUE(picture.ok) << files[0];
  ASSERT_EQ(picture.width, kW);
  ASSERT_EQ(picture.height, 40);
  unsigned char expected[3];
  for (int r = 0; r < 40; ++r) {
    gradientPixel(7, 100 + r % 4, expected);
    EXPECT_TRUE(
        std::equal(expected, expected + 3, &picture.rgb[(static_cast<size_t>(r) * kW + 7) * 3]))
        << "long strip row " << r;
  }
  RecordingFinisher::takeFinished();
}

// A column strip's long strip holds every strip column written, all four of a slit four
// wide, in order across the strip's wrap; going over to a row slit finishes it.
TEST_F(EngineSlit, ALongStripOfAColumnSlitHoldsEveryStripColumnWrittenAcrossAWrap) {
  RecordingFinisher::takeFinished();
  fs::create_directories(dataFolder);
  start(*app);
  app->setSlit(SlitDirection::Column, 4);
  // Each frame a camera column of its own, so that columns out of order show.
  app->toggleMoveScanLine(1);
  runNewFrames(3);
  app->toggleRecording(1);
  ASSERT_TRUE(app->bRecording);
  std::vector<std::vector<unsigned char>> shown;
  runFrames(*app, 200, [&] {
    for (int c = app->rowIndex; c < app->rowIndex + 4; ++c) {
      std::vector<unsigned char> column;
      for (int y = 0; y < kH; ++y)
        column.insert(column.end(), stripPixel(c, y), stripPixel(c, y) + 3);
      shown.push_back(column);
    }
  });
  ASSERT_EQ(shown.size(), 800u);
  EXPECT_NE(ofGetStatusText().find(" columns"), std::string::npos) << ofGetStatusText();
  app->setSlit(SlitDirection::Row, 4);
  EXPECT_FALSE(app->bRecording);
  RecordingFinisher::waitUntilIdle();
  CapturedStdout out;
  app->update();
  EXPECT_EQ(out.finish().find("OF_ERROR"), std::string::npos);
  const std::vector<std::string> files = filesIn(dataFolder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ofGetStatusText(),
            "Saved " + fs::path(files[0]).filename().string() + " (800 columns)");
  const DecodedPng picture = readPng(files[0]);
  ASSERT_TRUE(picture.ok) << files[0];
  ASSERT_EQ(picture.width, 800);
  ASSERT_EQ(picture.height, kH);
  for (size_t x = 0; x < shown.size(); ++x) {
    for (int y = 0; y < kH; ++y) {
      const unsigned char* got = &picture.rgb[(static_cast<size_t>(y) * 800 + x) * 3];
      ASSERT_TRUE(std::equal(got, got + 3, shown[x].begin() + y * 3))
          << "long strip column " << x << ", row " << y;
    }
  }
  // Frame after frame other camera columns, so an order mixed up shows.
  EXPECT_NE(shown[0], shown[4]);
  RecordingFinisher::takeFinished();
}

// The strip takes what fits before its end, and the long strip every line of every frame: a
// width that does not divide the strip's 700 lines leaves the last frame of each cycle lines
// the strip has no room for, and the long strip takes those too, in order, across wraps.
TEST_F(EngineSlit, ALongStripHoldsEveryLineOfEveryFrameAcrossWrapsWhateverTheWidth) {
  for (SlitDirection direction : {SlitDirection::Row, SlitDirection::Column}) {
    for (int width : {1, 3, 8, 16, 64}) {
      const bool column = direction == SlitDirection::Column;
      SCOPED_TRACE((column ? "column, width " : "row, width ") + std::to_string(width));
      RecordingFinisher::takeFinished();
      fs::remove_all(dataFolder);
      fs::create_directories(dataFolder);
      restart();
      app->setSlit(direction, width);
      // Each frame other camera lines, so that a line lost or out of order shows.
      app->toggleMoveScanLine(1);
      runNewFrames(1);
      app->toggleRecording(1);
      ASSERT_TRUE(app->bRecording);
      std::vector<int> expected;
      const int frames = 2 * ((700 + width - 1) / width) + 2;
      for (int f = 0; f < frames; ++f) {
        runNewFrames(1);
        const int first = cameraLineAt(app->rowIndex);
        for (int i = 0; i < width; ++i) expected.push_back(first + i);
      }
      app->toggleRecording(0);
      RecordingFinisher::waitUntilIdle();
      const std::vector<RecordingResult> results = RecordingFinisher::takeFinished();
      ASSERT_EQ(results.size(), 1u);
      ASSERT_TRUE(results[0].ok) << results[0].reason;
      const DecodedPng picture = readPng(results[0].path);
      ASSERT_TRUE(picture.ok);
      const int lines = column ? picture.width : picture.height;
      ASSERT_EQ(lines, static_cast<int>(expected.size()));
      ASSERT_EQ(column ? picture.height : picture.width, column ? kH : kW);
      unsigned char want[3];
      for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < (column ? kH : kW); ++i) {
          const int x = column ? line : i, y = column ? i : line;
          column ? gradientPixel(expected[line], i, want) : gradientPixel(i, expected[line], want);
          const unsigned char* got = &picture.rgb[(static_cast<size_t>(y) * picture.width + x) * 3];
          ASSERT_TRUE(std::equal(want, want + 3, got))
              << "long strip line " << line << " (camera line " << expected[line] << ") at " << i;
        }
      }
    }
  }
}
