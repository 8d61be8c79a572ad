// Row and column slits of one or more lines, on frames whose every pixel names its row and
// column.
#include <gtest/gtest.h>

#include <unistd.h>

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
#include "PngFiles.h"
#include "TestSupport.h"
#include "ofAppRunner.h"
#include "ofConstants.h"
#include "ofStatusLine.h"
#include "ofVideoGrabber.h"
#include "testApp.h"

namespace fs = std::filesystem;

namespace {

const int kW = 640, kH = 480;

const std::string& configHome = useTemporaryConfigHome();
const std::string preferencesFile = configHome + "/marbel-rowdrift/marbel-rowdrift.ini";

// Camera pixel (x, y): red is the row's low byte, blue the column's, green the high bits of
// both (never 0, so no camera pixel is black; distinct up to 3840 x 2160).
void gradientPixel(int x, int y, unsigned char* rgb) {
  rgb[0] = static_cast<unsigned char>(y & 0xFF);
  rgb[1] = static_cast<unsigned char>(1 + (y >> 8) * 16 + (x >> 8));
  rgb[2] = static_cast<unsigned char>(x & 0xFF);
}

class RecordingPanel : public ControlPanel {
public:
  void setPositionX(float value) override { values.push_back(value); }
  void stripResized() override { ++resized; }
  std::vector<float> values;
  int resized = 0;
};

class NoWindow : public ofAppBaseWindow {};

class Slit : public ::testing::Test {
protected:
  void SetUp() override {
    fs::remove(preferencesFile);
    globals = std::make_unique<AppGlobals>(&noWindow);
    png = dir.path() + "/gradient.png";
    ASSERT_TRUE(writePng(png, kW, kH, gradientPixel));
    dataFolder = dir.path() + "/data";
    useDataFolder(dataFolder);
  }
  void TearDown() override {
    gui = nullptr;
    ofVideoGrabber::setSourceOverride("");
    fs::remove(preferencesFile);
  }
  void start(testApp& into) {
    ofVideoGrabber::setSourceOverride(stillPictureSource(png, 1000, false));
    CapturedStdout quiet;
    into.setup();
    ASSERT_TRUE(into.grabber.bGrabberInited) << quiet.finish();
  }
  void runNewFrames(int n) {
    int seen = 0;
    for (int guard = 0; seen < n && guard < 200000; ++guard) {
      app->update();
      if (app->grabber.isFrameNew()) {
        ++seen;
      } else {
        usleep(100);
      }
    }
    ASSERT_EQ(seen, n);
  }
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
  std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().string());
    return names;
  }

  TempDir dir;
  NoWindow noWindow;
  std::unique_ptr<AppGlobals> globals;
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
    app->setCameraSize(w, h);
    start(*app);
  }

  std::unique_ptr<testApp> made = std::make_unique<testApp>();
  testApp* app = made.get();
};

}  // namespace

// The first frame writes strip lines width .. 2 width - 1 from the camera lines from the scan
// line on, moved back to stay inside the frame; every other strip line stays black.
TEST_F(Slit, EachFrameGivesTheSlitsCameraLinesInsideTheFrame) {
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
TEST_F(Slit, EveryCameraSizeGivesStripsOfItsSizeFromItsOwnLines) {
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
TEST_F(Slit, ASizeChosenInTheSettingsDialogGivesAStripOfThatSize) {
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
    EXPECT_EQ(app->camHeight, c.h) << said << " grabber " << app->grabber.width << "x" << app->grabber.height;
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

TEST_F(Slit, AColumnStripFillsLeftToRightWrapsAndAutoSavesWithItsFirstColumnBlack) {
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
TEST_F(Slit, AWideSlitAdvancesItsWidthAFrameAndWrapsAndAutoSavesAtTheStripsEnd) {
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
TEST_F(Slit, TheTravellingLineCrossesTheColumns) {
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
TEST_F(Slit, ThePreviewAndTheKeysChooseTheColumnWhichIsStoredForTheNextStart) {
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

TEST_F(Slit, TheChosenSlitIsTheNextStartsSlit) {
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
TEST_F(Slit, AStoredSlitValueOutOfRangeIsIgnoredWithOneWarning) {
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

TEST_F(Slit, ALongStripOfAWideRowSlitHoldsEveryRowOfEveryFrame) {
  StripRecorder::takeFinished();
  fs::create_directories(dataFolder);
  start(*app);
  app->setSlit(SlitDirection::Row, 4);
  app->setScanRow(100, false);
  runNewFrames(3);
  app->toggleRecording(1);
  ASSERT_TRUE(app->bRecording);
  runNewFrames(10);
  app->toggleRecording(0);
  StripRecorder::waitUntilIdle();
  const std::vector<std::string> files = filesIn(dataFolder);
  ASSERT_EQ(files.size(), 1u);
  const DecodedPng picture = readPng(files[0]);
  ASSERT_TRUE(picture.ok) << files[0];
  ASSERT_EQ(picture.width, kW);
  ASSERT_EQ(picture.height, 40);
  unsigned char expected[3];
  for (int r = 0; r < 40; ++r) {
    gradientPixel(7, 100 + r % 4, expected);
    EXPECT_TRUE(std::equal(expected, expected + 3, &picture.rgb[(static_cast<size_t>(r) * kW + 7) * 3]))
        << "long strip row " << r;
  }
  StripRecorder::takeFinished();
}

// A column strip's long strip holds every strip column written, all four of a slit four
// wide, in order across the strip's wrap; going over to a row slit finishes it.
TEST_F(Slit, ALongStripOfAColumnSlitHoldsEveryStripColumnWrittenAcrossAWrap) {
  StripRecorder::takeFinished();
  fs::create_directories(dataFolder);
  start(*app);
  app->setSlit(SlitDirection::Column, 4);
  // Each frame a camera column of its own, so that columns out of order show.
  app->toggleMoveScanLine(1);
  runNewFrames(3);
  app->toggleRecording(1);
  ASSERT_TRUE(app->bRecording);
  std::vector<std::vector<unsigned char>> shown;
  for (int frames = 0, guard = 0; frames < 200 && guard < 400000; ++guard) {
    app->update();
    if (!app->grabber.isFrameNew()) {
      usleep(100);
      continue;
    }
    ++frames;
    for (int c = app->rowIndex; c < app->rowIndex + 4; ++c) {
      std::vector<unsigned char> column;
      for (int y = 0; y < kH; ++y) column.insert(column.end(), stripPixel(c, y), stripPixel(c, y) + 3);
      shown.push_back(column);
    }
  }
  ASSERT_EQ(shown.size(), 800u);
  EXPECT_NE(ofGetStatusText().find(" columns"), std::string::npos) << ofGetStatusText();
  app->setSlit(SlitDirection::Row, 4);
  EXPECT_FALSE(app->bRecording);
  StripRecorder::waitUntilIdle();
  CapturedStdout out;
  app->update();
  EXPECT_EQ(out.finish().find("OF_ERROR"), std::string::npos);
  const std::vector<std::string> files = filesIn(dataFolder);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ofGetStatusText(), "Saved " + fs::path(files[0]).filename().string() + " (800 columns)");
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
  StripRecorder::takeFinished();
}
