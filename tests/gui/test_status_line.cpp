// The status line at the foot of the control panel, on the program's real window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "InProcessProgram.h"
#include "ofStatusLine.h"

namespace fs = std::filesystem;

namespace {

const char* const kLiveSource = "videotestsrc is-live=true ! capsfilter caps=video/x-raw,framerate=30/1";

struct Started {
  TempDir dir;
  std::string data = dir.path() + "/data";
  std::unique_ptr<InProcessProgram> program;
  QLabel* status = nullptr;

  explicit Started(const std::string& source) {
    fs::create_directories(data);
    program = std::make_unique<InProcessProgram>(source, data);
    if (program->root != nullptr)
      status = program->root->findChild<QLabel*>(QStringLiteral("statusLine"));
  }
  std::string shown() const { return status->text().toStdString(); }
};

// Delivers what is already posted (layout requests, resizes) without waiting for more.
void settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

}  // namespace

TEST(StatusLine, SaysWhichSourceOpenedOrWhyNone) {
  const std::string missing = "/nonexistent/folder/My Holiday Video.mp4";
  struct {
    std::string source;
    std::string expected;
  } cases[] = {
      {kLiveSource, std::string("Camera: ") + kLiveSource},
      {missing, "Cannot open " + missing + ": no such file: " + missing},
      {"", "No camera found"},
  };
  for (const auto& c : cases) {
    Started run(c.source);
    ASSERT_NE(run.status, nullptr) << run.program->printed;
    if (c.source.empty() && run.program->app->grabber.bGrabberInited)
      continue;  // this machine has a camera
    EXPECT_EQ(run.shown(), c.expected) << run.program->printed;
  }
}

TEST(StatusLine, NamesTheSnapshotJustWritten) {
  Started run(kLiveSource);
  ASSERT_NE(run.status, nullptr);
  testApp& app = *run.program->app;
  ASSERT_TRUE(waitForNewFrames(app, 1));
  run.program->root->findChild<QPushButton*>(QStringLiteral("takeCapture"))->click();
  app.waitForSnapshots();
  std::vector<std::string> written;
  for (const auto& entry : fs::directory_iterator(run.data))
    written.push_back(entry.path().filename().string());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(run.shown(), "Saved " + written[0]);
}

// A long status wraps or is cut off inside the panel: the window keeps its size, the panel
// its width, and the label never takes the keys the view needs.
TEST(StatusLine, LongTextsLeaveTheWindowAsItIs) {
  Started run(kLiveSource);
  ASSERT_NE(run.status, nullptr);
  QWidget* root = run.program->root.get();
  QWidget* panel = root->findChild<QWidget*>(QStringLiteral("panel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(run.status->wordWrap());
  EXPECT_EQ(run.status->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(run.status->textFormat(), Qt::PlainText);
  EXPECT_TRUE(run.status->textInteractionFlags() & Qt::TextSelectableByMouse);
  ASSERT_TRUE(run.program->exposed);
  settle();
  const QSize window = root->size();
  const int panelWidth = panel->width();

  const std::string longPath = "/" + std::string(300, 'p') + "/clip.mp4";
  const std::string manyWords = [] {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "Capture stopped because ";
    return text;
  }();
  for (const std::string& text : {longPath, manyWords, std::string("Cannot open <b>x</b>")}) {
    ofSetStatusText(text);
    // The label takes the text at the next tick; its layout follows in posted events.
    EXPECT_TRUE(runEventsUntil([&] { return run.shown() == text; }, 10000));
    settle();
    EXPECT_EQ(run.status->toolTip().toStdString(), text);
    EXPECT_EQ(root->size(), window) << text.substr(0, 20);
    EXPECT_EQ(panel->width(), panelWidth) << text.substr(0, 20);
  }
}
