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

const char* const kLiveSource =
    "videotestsrc is-live=true ! capsfilter caps=video/x-raw,framerate=30/1";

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
  // The status as set: the label's tip holds it whole; the label shows it cut to fit.
  std::string whole() const { return status->toolTip().toStdString(); }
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
    EXPECT_EQ(run.whole(), c.expected) << run.program->printed;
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
  EXPECT_TRUE(runEventsUntil([&] { return run.whole() == "Saved " + written[0]; }, 10000))
      << run.whole();
}

// A long status is shown on one line, cut in the middle to the panel's width, and whole in
// the tip: the window keeps its size, the panel its width, and the label never takes the
// keys the view needs.
TEST(StatusLine, LongTextsLeaveTheWindowAsItIs) {
  Started run(kLiveSource);
  ASSERT_NE(run.status, nullptr);
  QWidget* root = run.program->root.get();
  QWidget* panel = root->findChild<QWidget*>(QStringLiteral("panel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(run.status->wordWrap());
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
  const std::string twoLines = "Recording 0:04, 144\nrows";
  for (const std::string& text :
       {longPath, manyWords, std::string("Cannot open <b>x</b>"), twoLines}) {
    ofSetStatusText(text);
    // The label takes the text at the next tick; its layout follows in posted events.
    EXPECT_TRUE(runEventsUntil([&] { return run.whole() == text; }, 10000));
    settle();
    const QString shown = run.status->text();
    EXPECT_LE(run.status->fontMetrics().horizontalAdvance(shown),
              run.status->contentsRect().width())
        << text.substr(0, 20);
    EXPECT_FALSE(shown.contains(QLatin1Char('\n'))) << text.substr(0, 20);
    if (text.size() > 100) {
      // Both ends stay in sight, the middle gives way.
      EXPECT_TRUE(shown.startsWith(QString::fromStdString(text.substr(0, 3))))
          << shown.toStdString();
      EXPECT_TRUE(shown.endsWith(QString::fromStdString(text.substr(text.size() - 3))))
          << shown.toStdString();
      EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    }
    EXPECT_EQ(root->size(), window) << text.substr(0, 20);
    EXPECT_EQ(panel->width(), panelWidth) << text.substr(0, 20);
  }
}
