// The control panel on the program's real window: switches, read-out, snapshot commands,
// menu items in step with the check boxes, and a damaged interface file.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "InProcessProgram.h"
#include "CameraSettingsDialog.h"
#include "ProgramOptions.h"
#include "ofAppController.h"
#include "ofStatusLine.h"

namespace fs = std::filesystem;

namespace {

// A live source delivers its test pattern at the pace of the clock, 30 frames a second, so frames
// keep arriving for as long as a test runs events.
const char* const kLiveSource =
    "videotestsrc is-live=true ! capsfilter caps=video/x-raw,framerate=30/1";

// Counts the entries directly inside the folder, without descending. A folder that is missing or
// cannot be opened counts as 0, because the error code is filled in instead of an exception being
// thrown.
size_t filesIn(const std::string& folder) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it)
    ++n;
  return n;
}

// Starts the whole program on the live test pattern for each test, with its snapshots going to a
// folder of their own. The tests work a control by its object name, then check the app's fields,
// the partner control, the status line or the folder. root and app are borrowed from program and
// are valid only while it lives.
class ControlPanelTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(data);
    program = std::make_unique<InProcessProgram>(kLiveSource, data);
    ASSERT_NE(program->root, nullptr) << program->printed;
    root = program->root.get();
    app = program->app;
  }
  template <class T>
  T* child(const char* name) {
    // Searches the whole widget tree for both type and name, and gives null if either does not
    // match.
    return root->findChild<T*>(QString::fromLatin1(name));
  }
  TempDir dir;
  // Initialised from dir, so it must stay declared after it. As a subfolder it starts out empty,
  // and filesIn counts nothing but what the program writes there.
  std::string data = dir.path() + "/data";
  std::unique_ptr<InProcessProgram> program;
  QWidget* root = nullptr;
  testApp* app = nullptr;
};

}  // namespace

// switchValue is static, so this needs neither a window nor the fixture.
TEST(SwitchValue, CheckStatesArriveAsOneZeroAndMinusOne) {
  EXPECT_EQ(ofAppController::switchValue(Qt::Checked), 1);
  EXPECT_EQ(ofAppController::switchValue(Qt::Unchecked), 0);
  EXPECT_EQ(ofAppController::switchValue(Qt::PartiallyChecked), -1);
}

TEST_F(ControlPanelTest, EachCheckBoxDrivesItsSwitchAndPartialLeavesIt) {
  struct {
    const char* box;
    // A pointer to member lets one loop read a different flag of the app for each box.
    bool testApp::*flag;
  } switches[] = {{"toggleAutoSave", &testApp::bAutoSave},
                  {"toggleVideoVisible", &testApp::bVideoVisible},
                  {"toggleMoveScanLine", &testApp::bMoveScanLine}};
  for (const auto& s : switches) {
    auto* box = child<QCheckBox>(s.box);
    ASSERT_NE(box, nullptr) << s.box;
    box->setCheckState(Qt::Checked);
    EXPECT_TRUE(app->*s.flag) << s.box;
    // The partial state is tried once from on and once from off, so a slot that took it for either
    // value would fail one of the two checks.
    box->setCheckState(Qt::PartiallyChecked);
    EXPECT_TRUE(app->*s.flag) << s.box << " stays on for a partial state";
    box->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(app->*s.flag) << s.box;
    box->setCheckState(Qt::PartiallyChecked);
    EXPECT_FALSE(app->*s.flag) << s.box << " stays off for a partial state";
  }
  app->scanLineY = 479.3143f;
  // The loop left this box partially checked, so unchecking it is a real change and its signal is
  // sent. A box already unchecked would send nothing. Switching the movement off returns the line
  // to the middle of 480 rows, 240, from wherever it had travelled.
  child<QCheckBox>("toggleMoveScanLine")->setCheckState(Qt::Unchecked);
  EXPECT_FLOAT_EQ(app->scanLineY, 240.0f);
}

TEST_F(ControlPanelTest, TheReadOutCountsTheRowsAsFramesArrive) {
  auto* readout = child<QLabel>("posxTest");
  ASSERT_NE(readout, nullptr);
  std::vector<QString> seen;
  // Each look notes the label's text only when it differs from the last one noted. Five texts
  // allow for one placeholder and four row numbers.
  runEventsUntil([&] {
    if (seen.empty() || seen.back() != readout->text()) seen.push_back(readout->text());
    return seen.size() >= 5;
  });
  ASSERT_GE(seen.size(), 5u);
  // The first value may be the file's own placeholder; after it the rows count up. Two
  // ticks can fall between two looks here, so a row may pass unseen.
  const int first = seen[1].toInt();
  EXPECT_GE(first, 1);
  for (size_t i = 2; i < seen.size(); ++i) EXPECT_GT(seen[i].toInt(), seen[i - 1].toInt());
  EXPECT_EQ(seen.back().toInt(), app->rowIndex);
  // Converting the number back to text and comparing rules out leading zeros or spaces, which
  // toInt would accept.
  EXPECT_EQ(seen[1], QString::number(first)) << "shown as a plain number";
}

TEST_F(ControlPanelTest, TheSnapshotButtonAndCtrlSWriteASnapshotEach) {
  // There has to be a picture before a snapshot of it can be taken.
  ASSERT_TRUE(waitForNewFrames(*app, 1));
  child<QPushButton>("takeCapture")->click();
  // The click can return before the file is written, so the count has to wait for the snapshots
  // under way.
  app->waitForSnapshots();
  EXPECT_EQ(filesIn(data), 1u);
  root->activateWindow();
  // Shortcuts are matched only in the active window, so the key must not be sent before the window
  // system has activated it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(root));
  QTest::keyClick(root, Qt::Key_S, Qt::ControlModifier);
  app->waitForSnapshots();
  EXPECT_EQ(filesIn(data), 2u);
}

TEST_F(ControlPanelTest, MenuItemsAndCheckBoxesStayInStep) {
  auto* box = child<QCheckBox>("toggleVideoVisible");
  auto* item = child<QAction>("actionVideoVisible");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(item, nullptr);
  // The menu item is worked first and the check box second, so both directions of the link are
  // covered: on by the item, off by the box.
  item->trigger();
  EXPECT_TRUE(item->isChecked());
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(app->bVideoVisible);
  box->click();
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(app->bVideoVisible);

  root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(root));
  QTest::keyClick(root, Qt::Key_1, Qt::ControlModifier);
  EXPECT_TRUE(app->bAutoSave);
  EXPECT_TRUE(child<QCheckBox>("toggleAutoSave")->isChecked());
  QTest::keyClick(root, Qt::Key_3, Qt::ControlModifier);
  EXPECT_TRUE(app->bMoveScanLine);
  EXPECT_TRUE(child<QAction>("actionMoveScanLine")->isChecked());
}

TEST_F(ControlPanelTest, CtrlCommaOpensTheModalCameraSettingsDialog) {
  installCameraSettingsDialog();
  root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(root));
  QString title;
  // The timer must be set before the key is sent. The modal dialog runs its own event loop inside
  // keyClick, and it is in that loop that the timer fires, notes the title and closes the dialog
  // so that keyClick can return. If no dialog opens, the title stays empty and the check below
  // fails.
  QTimer::singleShot(200, [&] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      title = dialog->windowTitle();
      dialog->close();
    }
  });
  QTest::keyClick(root, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_TRUE(title.startsWith(QStringLiteral("Camera settings"))) << title.toStdString();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(DamagedInterface, AMissingControlIsNamedOnceAndTheRestWorks) {
  TempDir dir;
  std::string ui = readFile(InProcessProgram::defaultInterface());
  // With the attribute and its quotes included, the search cannot hit a longer name that merely
  // contains this one.
  const std::string name = "name=\"toggleAutoSave\"";
  ASSERT_NE(ui.find(name), std::string::npos);
  ui.replace(ui.find(name), name.size(), "name=\"somethingElse\"");
  const std::string path = dir.path() + "/damaged.ui";
  ASSERT_TRUE(writeFile(path, ui));
  fs::create_directories(dir.path() + "/data");
  InProcessProgram program(kLiveSource, dir.path() + "/data", path);
  ASSERT_NE(program.root, nullptr);
  const std::string expected =
      "OF_ERROR: interface: " + path + " holds no QCheckBox named 'toggleAutoSave'";
  EXPECT_NE(program.printed.find(expected), std::string::npos) << program.printed;
  // Exactly one error line: the other controls were found, and the missing one is not reported
  // again.
  EXPECT_EQ(countOf(program.printed, "OF_ERROR"), 1u) << program.printed;
  // The menu item still works without its check box.
  program.root->findChild<QAction*>(QStringLiteral("actionAutoSave"))->trigger();
  EXPECT_TRUE(program.app->bAutoSave);
  program.root->findChild<QCheckBox*>(QStringLiteral("toggleVideoVisible"))->click();
  EXPECT_TRUE(program.app->bVideoVisible);
}

// Stands in for the desktop's file manager: records the folders it is asked to show.
class FileManager : public QObject {
  Q_OBJECT
public:
  std::vector<QUrl> shown;
public slots:
  // QDesktopServices calls this by its name as text, which is why the class needs Q_OBJECT and a
  // slot taking a QUrl, and why the generated moc file is included after the class.
  void show(const QUrl& url) { shown.push_back(url); }
};

TEST_F(ControlPanelTest, OpenSnapshotFolderShowsTheFolderSnapshotsGoTo) {
  FileManager fileManager;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &fileManager, "show");
  // With the folder gone, the action has to create it before showing it.
  fs::remove_all(data);
  child<QAction>("actionOpenSnapshotFolder")->trigger();
  // The handler is set for the whole process, so it is removed before fileManager goes out of
  // scope.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  ASSERT_EQ(fileManager.shown.size(), 1u);
  EXPECT_EQ(fs::path(fileManager.shown[0].toLocalFile().toStdString()), fs::path(data));
  EXPECT_TRUE(fs::is_directory(data)) << "made, so that there is something to show";
}

// Without a program to show folders with (none on the search path) the window says so too.
TEST_F(ControlPanelTest, OpenSnapshotFolderWithoutAFileManagerSaysSoInTheStatusLine) {
  // Kept as a copy, because setenv may invalidate the pointer getenv returned.
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", dir.path().c_str(), 1);
  CapturedStdout out;
  child<QAction>("actionOpenSnapshotFolder")->trigger();
  // Ends the capture before the checks. The printed line repeats the status text with a small
  // first letter, hence the "c" joined to said.substr(1).
  const std::string printed = out.finish();
  setenv("PATH", path.c_str(), 1);
  const std::string said = ofGetStatusText();
  EXPECT_EQ(said.rfind("Cannot show ", 0), 0u) << said;
  EXPECT_NE(said.find(fs::path(data).filename().string() + ": no file manager answered"),
            std::string::npos)
      << said;
  // The same words as the error line.
  EXPECT_NE(printed.find("OF_ERROR: snapshot folder: c" + said.substr(1) + "\n"), std::string::npos)
      << printed;
}

#include "test_control_panel.moc"

TEST_F(ControlPanelTest, ScanLineAtTheMiddlePutsTheChosenRowBackTo240) {
  auto* middle = child<QAction>("actionScanLineMiddle");
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->text(), QStringLiteral("Scan line at the &middle"));
  // Moves off the middle first; otherwise the action could do nothing and still pass.
  app->setScanRow(37);
  middle->trigger();
  EXPECT_EQ(app->scanRow, 240);
  EXPECT_FLOAT_EQ(app->scanLineY, 240.0f);
  EXPECT_EQ(ofGetStatusText(), "Scan row 240");
}

// A slit other than the usual one is said beside the camera at start; an error is left.
TEST_F(ControlPanelTest, AnUnusualSlitAtStartIsSaidBesideTheCamera) {
  auto* controller = root->findChild<ofAppController*>();
  ASSERT_NE(controller, nullptr);
  // The slit is added only when it differs from row and width 1, so "--slit row" leaves the text
  // alone. A text that reports a missing camera stays as it is even with a column slit.
  const struct {
    std::vector<std::string> args;
    std::string before, after;
  } cases[] = {
      {{"--slit", "column", "--slit-width", "4"},
       "Camera: test",
       "Camera: test \u00b7 Column 320, width 4"},
      {{"--slit-width", "2"}, "Camera: test", "Camera: test \u00b7 Row 240, width 2"},
      {{"--slit", "row"}, "Camera: test", "Camera: test"},
      {{"--slit", "column"}, "No camera found", "No camera found"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"marbel-rowdrift"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    // Pointers are taken only once args is complete, since inserting could move the strings.
    for (std::string& a : args) argv.push_back(a.data());
    ProgramOptions options;
    std::string error;
    ASSERT_TRUE(options.parse(static_cast<int>(argv.size()), argv.data(), error)) << error;
    ofSetStatusText(c.before);
    controller->applyStartOptions(options);
    EXPECT_EQ(ofGetStatusText(), c.after) << c.args[0];
    // Back to row and width 1 for the next case. The second case gives only a width and expects
    // Row 240, which the column slit of the first would spoil.
    controller->chooseColumnSlit(false, false);
    controller->chooseSlitWidth(1, false);
  }
}

// Each start option does what its check box does: the box shows it, the slot ran, and
// the picture shows it.
TEST_F(ControlPanelTest, StartOptionsTickTheirCheckBoxesAndTakeEffect) {
  auto* controller = root->findChild<ofAppController*>();
  ASSERT_NE(controller, nullptr);
  std::vector<std::string> args = {"marbel-rowdrift", "--preview", "--auto-save",
                                   "--scan-row",      "100",       "--fullscreen"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ProgramOptions options;
  std::string error;
  ASSERT_TRUE(options.parse(static_cast<int>(argv.size()), argv.data(), error)) << error;
  ofSetStatusText("Camera: test");

  controller->applyStartOptions(options);
  EXPECT_TRUE(child<QCheckBox>("toggleVideoVisible")->isChecked());
  EXPECT_TRUE(child<QCheckBox>("toggleAutoSave")->isChecked());
  EXPECT_FALSE(child<QCheckBox>("toggleMoveScanLine")->isChecked());
  EXPECT_TRUE(child<QAction>("actionAutoSave")->isChecked());
  EXPECT_TRUE(app->bVideoVisible && app->bAutoSave && !app->bMoveScanLine);
  EXPECT_EQ(app->scanRow, 100);
  EXPECT_EQ(ofGetStatusText(), "Camera: test") << "the start row is no news for the status line";
  // The window system grants full screen some time after the request, so events have to run until
  // the window reports it.
  ASSERT_TRUE(runEventsUntil([this] { return root->isFullScreen(); }, 5000));

  // The preview with its marker at camera row 100, preview row 25.
  const QImage img = grabView(*program->view, QImage::Format_RGB888);
  // View row 45 is the top margin of 20 plus 100 / 4, and column 100 lies well inside the preview.
  // Row 44 must not be red, which shows where the marker begins.
  const uchar* marker = img.constScanLine(45) + 100 * 3;
  EXPECT_TRUE(marker[0] == 255 && marker[1] == 0 && marker[2] == 0);
  const uchar* above = img.constScanLine(44) + 100 * 3;
  EXPECT_FALSE(above[0] == 255 && above[1] == 0 && above[2] == 0);

  ProgramOptions travelling;
  travelling.travelling = true;
  controller->applyStartOptions(travelling);
  EXPECT_TRUE(child<QCheckBox>("toggleMoveScanLine")->isChecked());
  EXPECT_TRUE(app->bMoveScanLine);
}
