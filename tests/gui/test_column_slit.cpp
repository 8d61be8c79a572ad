// The column slit in the real window: chosen from the Slit menu, its strip and its red column
// marker read back pixel by pixel, the column chosen on the preview with the mouse and keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "InProcessProgram.h"
#include "PngFiles.h"
#include "ProgramOptions.h"
#include "ofAppController.h"
#include "ofStatusLine.h"

namespace {

// Camera pixel (x, y): red the row's low byte, blue the column's, green the high bits.
void gradientPixel(int x, int y, unsigned char* rgb) {
  rgb[0] = static_cast<unsigned char>(y & 0xFF);
  // Green is at least 16, so a picture pixel cannot be mistaken for the marker's pure red. Its
  // high bits tell apart rows and columns whose low bytes agree: pixel (320, 300) is {44, 96, 64},
  // while (64, 44) is {44, 16, 64}.
  rgb[1] = static_cast<unsigned char>(16 + (y >> 8) * 64 + (x >> 8) * 16);
  rgb[2] = static_cast<unsigned char>(x & 0xFF);
}

// Runs the program in this process on a still picture, so every frame is alike and the colour of a
// strip pixel can be worked out from the camera row and column it came from. The tests trigger
// menu actions, let the event loop run until the view and strip have followed, then compare a grab
// of the view with gradientPixel or with the app's own strip.
class ColumnSlit : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string png = dir.path() + "/gradient.png";
    ASSERT_TRUE(writePng(png, 640, 480, gradientPixel));
    // The picture has to be on disk before this, as the program takes it as its camera source.
    program = std::make_unique<InProcessProgram>(stillPictureSource(png), dir.path());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may use
    // program->view and app unchecked.
    ASSERT_NE(program->view, nullptr) << program->printed;
    app = program->app;
    ASSERT_TRUE(waitForNewFrames(*app, 2));
  }
  // RGB888 gives three bytes a pixel, which the x * 3 offset in same relies on.
  QImage frame() { return grabView(*program->view, QImage::Format_RGB888); }
  // A missing action is a fatal failure but returns from this helper alone; the calling test runs
  // on.
  void choose(const char* action) {
    QAction* item = program->root->findChild<QAction*>(action);
    ASSERT_NE(item, nullptr) << action;
    item->trigger();
  }
  // The view takes the size the strip asks for at a later tick.
  bool viewBecomes(int w, int h) {
    // The condition itself runs the event loop, so that the tick that resizes the view can arrive
    // between two looks.
    return waitUntil(
        [&] {
          QApplication::processEvents();
          return program->view->width() == w && program->view->height() == h;
        },
        10.0);
  }
  static bool same(const QImage& img, int x, int y, const unsigned char* rgb) {
    // QImage may pad its rows, so the row comes from constScanLine and only x is multiplied out.
    // Neither coordinate is checked here; callers keep inside the view.
    const uchar* p = img.constScanLine(y) + x * 3;
    return p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2];
  }
  static bool isRed(const QImage& img, int x, int y) {
    const unsigned char red[3] = {255, 0, 0};
    return same(img, x, y, red);
  }
  // View column x is red over the preview's whole height, and neither neighbour is.
  static bool columnIsRed(const QImage& img, int x) {
    // The preview is a quarter of 640 x 480, 160 x 120, drawn at (20, 20), so it fills view rows
    // 20 to 139 and columns 20 to 179. The neighbours are sampled at row 60 alone.
    for (int y = 20; y < 140; ++y)
      if (!isRed(img, x, y)) return false;
    return !isRed(img, x - 1, 60) && !isRed(img, x + 1, 60);
  }
  // The strip is drawn unscaled at (20, 20). The grab is compared with the strip as it is now, so
  // no tick may come between the two, and the preview must be hidden because it would cover the
  // strip's top left corner.
  bool stripShownWhole(const QImage& img) {
    const unsigned char* strip = app->stripImage.getPixels();
    for (int y = 0; y < app->stripHeight; ++y)
      for (int x = 0; x < app->stripWidth; ++x)
        if (!same(img, 20 + x, 20 + y, strip + (y * app->stripWidth + x) * 3)) return false;
    return true;
  }

  // Declared before program, so it is destroyed after the program that works in its path.
  TempDir dir;
  std::unique_ptr<InProcessProgram> program;
  // Borrowed from program; it must be fetched again whenever program is replaced.
  testApp* app = nullptr;
};

}  // namespace

TEST_F(ColumnSlit, TheMenuLaysTheSlitAlongColumnsAndAClickOnThePreviewChoosesTheColumn) {
  choose("actionSlitColumn");
  // The width is the 700 strip columns plus a margin of 20 on either side.
  ASSERT_TRUE(viewBecomes(740, 820)) << program->view->width() << "x" << program->view->height();
  ASSERT_TRUE(waitForNewFrames(*app, 3));
  // With a column slit the strip's height is the camera's 480 rows, and its 700 columns are filled
  // one after another as frames come.
  EXPECT_EQ(app->stripWidth, 700);
  EXPECT_EQ(app->stripHeight, 480);
  EXPECT_EQ(program->root->findChild<QLabel*>("posxLabel")->text(), "Strip column");
  QImage img = frame();
  EXPECT_TRUE(stripShownWhole(img));
  unsigned char expected[3];
  // The slit starts on the middle column, 320. Strip row 300 holds camera row 300 and lies at view
  // row 20 + 300 = 320; rowIndex counts strip columns here.
  gradientPixel(320, 300, expected);
  EXPECT_TRUE(same(img, 20 + app->rowIndex, 320, expected)) << "strip column " << app->rowIndex;

  app->toggleVideoVisible(1);
  const int scanRow = app->scanRow;
  // Preview column p shows camera column 4p: a click on view column 70 chooses column 200.
  QTest::mouseClick(program->view, Qt::LeftButton, Qt::NoModifier, QPoint(70, 100));
  // The preview's left margin comes off first: (70 - 20) * 4 = 200.
  EXPECT_EQ(app->scanColumn, 200);
  EXPECT_EQ(app->scanRow, scanRow) << "a column slit's click leaves the scan row alone";
  img = frame();
  EXPECT_TRUE(columnIsRed(img, 70));
  // The marker moves at once, but the strip column already written was sampled at 320, so a
  // further frame is needed before camera column 200 shows in it. View row 320 is below the
  // preview, which can stay on.
  ASSERT_TRUE(waitForNewFrames(*app, 1));
  gradientPixel(200, 300, expected);
  EXPECT_TRUE(same(frame(), 20 + app->rowIndex, 320, expected))
      << "the strip's newest column holds camera column 200";

  program->view->setFocus();
  QTest::keyClick(program->view, Qt::Key_End);
  QTest::keyClick(program->view, Qt::Key_Right);
  EXPECT_EQ(app->scanColumn, 241);
  // Integer division: 241 / 4 is 60, so the marker is at view column 80, as it would be for
  // columns 240 to 243.
  EXPECT_TRUE(columnIsRed(frame(), 20 + 241 / 4));

  // stripShownWhole below needs the strip's corner uncovered.
  app->toggleVideoVisible(0);
  choose("actionSlitRow");
  ASSERT_TRUE(viewBecomes(680, 820));
  ASSERT_TRUE(waitForNewFrames(*app, 2));
  EXPECT_EQ(app->stripWidth, 640);
  EXPECT_EQ(app->stripHeight, 700);
  EXPECT_EQ(program->root->findChild<QLabel*>("posxLabel")->text(), "Strip row");
  EXPECT_TRUE(stripShownWhole(frame()));
}

// The marker covers the camera lines sampled, a quarter as many preview lines, at least one.
TEST_F(ColumnSlit, TheMarkerIsAsThickAsTheSlit) {
  app->toggleVideoVisible(1);
  const struct {
    const char *direction, *width;
    int scanLine, firstRed, lastRed;  // view rows, or columns for a column slit
  } cases[] = {
      {"actionSlitRow", "actionSlitWidth16", 100, 45, 48},
      {"actionSlitRow", "actionSlitWidth2", 100, 45, 45},
      {"actionSlitRow", "actionSlitWidth8", 479, 138, 139},
      {"actionSlitColumn", "actionSlitWidth8", 200, 70, 71},
      {"actionSlitColumn", "actionSlitWidth1", 639, 179, 179},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.direction) + " " + c.width + " at " + std::to_string(c.scanLine));
    choose(c.direction);
    choose(c.width);
    const bool column = app->slitDirection == SlitDirection::Column;
    if (column) {
      app->setScanColumn(c.scanLine, false);
    } else {
      app->setScanRow(c.scanLine, false);
    }
    const QImage img = frame();
    // Looks one line past each end as well, so a marker that is too thick fails just as one too
    // thin does.
    for (int at = c.firstRed - 1; at <= c.lastRed + 1; ++at) {
      const bool red = column ? isRed(img, at, 60) : isRed(img, 100, at);
      EXPECT_EQ(red, at >= c.firstRed && at <= c.lastRed) << "view line " << at;
    }
  }
}

TEST_F(ColumnSlit, TheSlitStartOptionChoosesTheColumnSlitAsTheMenuWould) {
  auto* controller = program->root->findChild<ofAppController*>();
  ASSERT_NE(controller, nullptr);
  std::vector<std::string> args = {"marbel-rowdrift", "--slit=column"};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until parse is done.
  for (std::string& a : args) argv.push_back(a.data());
  ProgramOptions options;
  std::string error;
  ASSERT_TRUE(options.parse(static_cast<int>(argv.size()), argv.data(), error)) << error;
  controller->applyStartOptions(options);
  EXPECT_TRUE(program->root->findChild<QAction*>("actionSlitColumn")->isChecked());
  EXPECT_FALSE(program->root->findChild<QAction*>("actionSlitRow")->isChecked());
  EXPECT_EQ(app->slitDirection, SlitDirection::Column);
  ASSERT_TRUE(viewBecomes(740, 820));
  ASSERT_TRUE(waitForNewFrames(*app, 2));
  EXPECT_TRUE(stripShownWhole(frame()));
}

// A menu's choice is told in the status line and is the next start's slit: its menus ticked,
// its window size; a start option's is for its run only.
TEST_F(ColumnSlit, TheSlitChosenInTheMenusIsToldAndIsTheNextStartsSlit) {
  // XDG_CONFIG_HOME has to be set in the environment the tests run in.
  const std::string preferences =
      std::string(std::getenv("XDG_CONFIG_HOME")) + "/marbel-rowdrift/marbel-rowdrift.ini";
  choose("actionSlitColumn");
  choose("actionSlitWidth4");
  EXPECT_EQ(ofGetStatusText(), "Column " + std::to_string(app->scanColumn) + ", width 4");
  const std::string stored = readFile(preferences);
  EXPECT_NE(stored.find("slit=column\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("slitWidth=4\n"), std::string::npos) << stored;

  // The old program must be gone before the new one starts. Assignment alone would build the
  // second while the first still lived. From here until it is fetched again, app dangles.
  program.reset();
  program = std::make_unique<InProcessProgram>(stillPictureSource(dir.path() + "/gradient.png"),
                                               dir.path());
  ASSERT_NE(program->view, nullptr) << program->printed;
  app = program->app;
  EXPECT_TRUE(program->root->findChild<QAction*>("actionSlitColumn")->isChecked());
  EXPECT_TRUE(program->root->findChild<QAction*>("actionSlitWidth4")->isChecked());
  EXPECT_FALSE(program->root->findChild<QAction*>("actionSlitWidth1")->isChecked());
  ASSERT_TRUE(viewBecomes(740, 820));
  ASSERT_TRUE(waitForNewFrames(*app, 2));
  EXPECT_TRUE(stripShownWhole(frame()));

  ProgramOptions options;
  options.columnSlit = false;
  // No menu item offers 3, so the width takes effect while the width menu shows no tick, not even
  // on the 4 chosen earlier.
  options.slitWidth = 3;
  program->root->findChild<ofAppController*>()->applyStartOptions(options);
  EXPECT_EQ(app->slitDirection, SlitDirection::Row);
  EXPECT_EQ(app->slitWidth, 3);
  for (const char* width : {"actionSlitWidth1", "actionSlitWidth2", "actionSlitWidth4"})
    EXPECT_FALSE(program->root->findChild<QAction*>(width)->isChecked()) << width;
  EXPECT_EQ(readFile(preferences), stored) << "a start option's slit is not stored";

  choose("actionSlitWidth1");
  // Width 1 is left out of the status text. The direction is still the start option's Row, since
  // only the width was chosen here.
  EXPECT_EQ(ofGetStatusText(), "Row " + std::to_string(app->scanRow));
}

// The widths are one choice, shown with radio marks as Row and Column are: choosing one
// unticks the others, and choosing the ticked one again keeps it.
TEST_F(ColumnSlit, TheWidthsAreOneChoiceLikeRowAndColumn) {
  QWidget* root = program->root.get();
  auto* row = root->findChild<QAction*>("actionSlitRow");
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->actionGroup(), nullptr);
  const std::vector<const char*> widths = {"actionSlitWidth1", "actionSlitWidth2",
                                           "actionSlitWidth4", "actionSlitWidth8",
                                           "actionSlitWidth16"};
  QActionGroup* group = root->findChild<QAction*>(widths[0])->actionGroup();
  ASSERT_NE(group, nullptr) << "the widths are not one choice";
  // In a shared group, choosing a width would untick Row or Column.
  EXPECT_NE(group, row->actionGroup());
  EXPECT_EQ(group->exclusionPolicy(), row->actionGroup()->exclusionPolicy());
  for (const char* width : widths)
    EXPECT_EQ(root->findChild<QAction*>(width)->actionGroup(), group) << width;
  const auto ticked = [&] {
    std::vector<std::string> names;
    for (const char* width : widths)
      if (root->findChild<QAction*>(width)->isChecked()) names.push_back(width);
    return names;
  };
  EXPECT_EQ(ticked(), std::vector<std::string>{"actionSlitWidth1"});
  // The second round triggers an item already ticked; in a group that allows no choice at all,
  // that would untick it.
  for (int twice = 0; twice < 2; ++twice) {
    choose("actionSlitWidth8");
    EXPECT_EQ(ticked(), std::vector<std::string>{"actionSlitWidth8"}) << "chosen " << twice + 1;
    EXPECT_EQ(app->slitWidth, 8);
  }
}
