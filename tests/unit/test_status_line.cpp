// The status line: what the grabber and the snapshot reports tell it, and who hears it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "RunStatistics.h"
#include "TestSupport.h"
#include "ofConstants.h"
#include "ofStatusLine.h"
#include "ofVideoGrabber.h"
#include "testApp.h"

namespace {

// Checks the status text that the whole program shares, by the routes that set it: direct calls, a
// grabber opening or stopping, and a snapshot being saved. The last test follows the text into the
// counters file. Listener, text and source override outlive a test, so SetUp and TearDown between
// them reset all three. The grabber tests go through statusAfterOpening, which sets the override
// before initGrabber and then reads the text back.
class StatusLineTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Detached first, so that clearing the text is not reported to a listener left from before.
    ofSetStatusListener(nullptr);
    ofSetStatusText("");
  }
  void TearDown() override {
    ofSetStatusListener(nullptr);
    ofVideoGrabber::setSourceOverride("");
  }
  // Starts a grabber on source quietly and returns the status it left.
  std::string statusAfterOpening(ofVideoGrabber& grabber, const std::string& source) {
    ofVideoGrabber::setSourceOverride(source);
    CapturedStdout quiet;
    grabber.initGrabber(640, 480, false);
    return ofGetStatusText();
  }
};

}  // namespace

TEST_F(StatusLineTest, TheListenerHearsEachTextUntilDetached) {
  std::vector<std::string> heard;
  // The lambda holds heard by reference, so it must be detached before heard goes out of scope.
  ofSetStatusListener([&](const std::string& text) { heard.push_back(text); });
  ofSetStatusText("Camera: one");
  ofSetStatusText("Saved snapshot_1.png");
  EXPECT_EQ(heard, (std::vector<std::string>{"Camera: one", "Saved snapshot_1.png"}));
  EXPECT_EQ(ofGetStatusText(), "Saved snapshot_1.png");

  ofSetStatusListener(nullptr);
  ofSetStatusText("No camera found");
  EXPECT_EQ(heard.size(), 2u) << "a detached listener hears nothing more";
  EXPECT_EQ(ofGetStatusText(), "No camera found") << "the text is kept for the next listener";
}

TEST_F(StatusLineTest, AListenerMayDetachItselfWhileItRuns) {
  int calls = 0;
  ofSetStatusListener([&](const std::string&) {
    ++calls;
    // This replaces the listener during its own call, so the setter has to keep the running
    // callable alive until it returns. Text "a" brings calls to 1; "b" then finds no listener.
    ofSetStatusListener(nullptr);
  });
  ofSetStatusText("a");
  ofSetStatusText("b");
  EXPECT_EQ(calls, 1);
}

TEST_F(StatusLineTest, TheGrabberSaysWhatItOpenedOrWhyNot) {
  const std::string missing = "/nonexistent/folder/holiday.mp4";
  struct {
    std::string source;
    std::string status;
  } cases[] = {
      {"videotestsrc is-live=true", "Camera: videotestsrc is-live=true"},
      {missing, "Cannot open " + missing + ": no such file: " + missing},
      {"nosuchelement", "Cannot open nosuchelement: no element \"nosuchelement\""},
  };
  for (const auto& c : cases) {
    ofVideoGrabber grabber;
    EXPECT_EQ(statusAfterOpening(grabber, c.source), c.status);
  }
}

TEST_F(StatusLineTest, WithoutCamerasItSaysNoCameraFound) {
  ofVideoGrabber grabber;
  const std::string status = statusAfterOpening(grabber, "");
  // Whether a camera opens depends on the machine, so finding one skips the test instead of
  // failing it.
  if (grabber.bGrabberInited) GTEST_SKIP() << "this machine has a camera: " << status;
  EXPECT_EQ(status, "No camera found");
}

TEST_F(StatusLineTest, ASourceThatStopsSaysWhy) {
  ofVideoGrabber grabber;
  // identity passes buffers through and, with error-after=5, raises an error after five, so the
  // source opens properly and fails later.
  statusAfterOpening(grabber, "videotestsrc is-live=true ! identity error-after=5");
  ASSERT_TRUE(grabber.bGrabberInited) << ofGetStatusText();
  CapturedStdout quiet;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Ends when the grabber gives up or after ten seconds; the assertion below tells which.
  while (grabber.bGrabberInited && std::chrono::steady_clock::now() < deadline) {
    grabber.grabFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(grabber.bGrabberInited);
  EXPECT_EQ(ofGetStatusText(), "Capture stopped: Failed after iterations as requested.");
}

// A written snapshot is named by its file; a failed one gives the reason, path included.
TEST_F(StatusLineTest, SnapshotReportsNameTheFileOrTheReason) {
  TempDir dir;
  const std::string blocker = dir.path() + "/taken";
  // A plain file used as a folder fails with "Not a directory" even for root, which a permission
  // would not stop.
  ASSERT_TRUE(writeFile(blocker, "a file where a folder should be"));
  // 4 x 2 pixels of 3 bytes: 24 bytes of grey.
  const std::vector<unsigned char> pixels(4 * 2 * 3, 128);
  testApp app;
  CapturedStdout quiet;

  app.snapshotWriter->save(dir.path() + "/snapshot_7.png", pixels.data(), 4, 2, OF_IMAGE_COLOR);
  app.waitForSnapshots();
  EXPECT_EQ(ofGetStatusText(), "Saved snapshot_7.png");

  app.snapshotWriter->save(blocker + "/snapshot_8.png", pixels.data(), 4, 2, OF_IMAGE_COLOR);
  app.waitForSnapshots();
  const std::string status = ofGetStatusText();
  EXPECT_EQ(status, "Snapshot failed: could not save " + blocker +
                        "/snapshot_8.png: could not create folder " + blocker +
                        ": Not a directory");
}

// The counters file ends with the last status, kept to one key=value line.
TEST_F(StatusLineTest, TheCountersFileEndsWithTheStatus) {
  TempDir dir;
  const std::string path = dir.path() + "/stats";
  ofSetStatusText("Capture stopped: Internal data stream error.\nmore detail");
  setenv("MARBEL_ROWDRIFT_STATS", path.c_str(), 1);
  RunStatistics::writeIfRequested();
  // Unset again so that later tests in this process do not inherit the path.
  unsetenv("MARBEL_ROWDRIFT_STATS");
  const std::string text = readFile(path);
  const std::string last = "\nstatus=Capture stopped: Internal data stream error. more detail\n";
  // Without this check a shorter text would make the unsigned subtraction below wrap, and substr
  // would throw.
  ASSERT_GE(text.size(), last.size()) << text;
  EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
}
