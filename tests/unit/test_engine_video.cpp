// Recording the strip as a video from the engine on real GStreamer frames: every frame of
// the video is the strip as that camera frame left it, at the camera's rate; an encoder that
// falls behind drops video frames and counts them, and strip lines keep coming; a new slit
// ends the video and says why.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "TestSupport.h"
#include "VideoFrames.h"
#include "VideoRecorder.h"
#include "ofStatusLine.h"
#include "testApp.h"

namespace fs = std::filesystem;

namespace {

// Bars that move 2 pixels a frame: each strip row differs from the one before.
const char* const kMovingBars =
    "videotestsrc pattern=smpte horizontal-speed=2 is-live=true ! video/x-raw,framerate=30/1";
const int kBlock = 4;
// The codec's error on a block's mean; a frame off by one differs by far more on the
// block row its new strip row lies in.
const int kTolerance = 24;

std::vector<std::string> videosIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".webm") found.push_back(e.path().string());
  }
  return found;
}

class EngineVideo : public EngineFixture {
protected:
  void SetUp() override {
    EngineFixture::SetUp();
    data = dir.path() + "/data";
    fs::create_directories(data);
    useDataFolder(data);
    VideoRecorder::takeFinished();
  }
  void TearDown() override {
    unsetenv("MARBEL_ROWDRIFT_VIDEO_FRAME_DELAY_MS");
    EngineFixture::TearDown();
  }

  // Runs n frames with the video on, keeping the strip's block means for each frame the
  // video was handed (by its number among them) and the strip row each frame wrote.
  void record(int n) {
    app.toggleVideoRecording(1);
    runFrames(app, n, [&] {
      rows.push_back(app.rowIndex);
      const VideoRecorder& video = app.videoRecorder;
      const long long handed = video.frames() + video.dropped();
      if (handed > static_cast<long long>(strips.size())) {
        strips[handed - 1] =
            blockMeans(app.stripImage.getPixels(), app.stripWidth, app.stripHeight, kBlock);
      }
    });
  }

  // Stops the video and waits until its result is reported; the file.
  std::string stopAndCollect() {
    app.toggleVideoRecording(0);
    VideoRecorder::waitUntilIdle();
    app.update();
    const auto videos = videosIn(data);
    return videos.size() == 1 ? videos[0] : "";
  }

  std::string data;
  testApp app;
  std::map<long long, std::vector<uint8_t>> strips;
  std::vector<int> rows;
};

TEST_F(EngineVideo, EveryVideoFrameIsTheStripAsItsCameraFrameLeftItAtTheCamerasRate) {
  startOn(app, kMovingBars);
  ASSERT_FALSE(HasFatalFailure());
  record(60);
  const long long frames = app.videoRecorder.frames();
  const long long dropped = app.videoRecorder.dropped();
  const std::string path = stopAndCollect();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ofGetStatusText(),
            VideoRecorder::describe({true, path, frames, dropped, "", "", false}));

  const DecodedVideo video = decodeVideo(path, kBlock);
  ASSERT_TRUE(video.whole) << video.error;
  EXPECT_EQ(video.width, 640);
  EXPECT_EQ(video.height, 700);
  EXPECT_EQ(video.rateNumerator, 30);
  EXPECT_EQ(video.rateDenominator, 1);
  ASSERT_EQ(static_cast<long long>(video.times.size()), frames);
  ASSERT_GE(frames, 50);
  for (size_t i = 0; i < video.times.size(); ++i) {
    // A frame's time says which camera frame it is: dropped ones leave gaps, no shift.
    const long long number = (video.times[i] + 16666666) / 33333333;
    ASSERT_TRUE(strips.count(number)) << "frame " << i << " at " << video.times[i] << " ns";
    EXPECT_LE(largestDifference(video.blocks[i], strips[number]), kTolerance)
        << "video frame " << i << ", camera frame " << number;
  }
}

// A pipeline that takes 100 ms a frame falls behind a 30 fps camera.
TEST_F(EngineVideo, AnEncoderBehindDropsVideoFramesAndCountsThemWhileStripLinesKeepComing) {
  setenv("MARBEL_ROWDRIFT_VIDEO_FRAME_DELAY_MS", "100", 1);
  startOn(app, kMovingBars);
  ASSERT_FALSE(HasFatalFailure());
  record(90);
  const long long frames = app.videoRecorder.frames();
  const long long dropped = app.videoRecorder.dropped();
  EXPECT_GT(dropped, 0);
  EXPECT_GT(frames, 0);
  EXPECT_EQ(frames + dropped, static_cast<long long>(strips.size()));
  // Every camera frame wrote the next strip row.
  for (size_t i = 1; i < rows.size(); ++i) ASSERT_EQ(rows[i], (rows[i - 1] + 1) % 700) << i;
  // The status line says so while recording, and once the video is saved.
  EXPECT_EQ(ofGetStatusText().rfind("Video 0:0", 0), 0u) << ofGetStatusText();
  EXPECT_NE(ofGetStatusText().find(" dropped"), std::string::npos) << ofGetStatusText();
  const std::string path = stopAndCollect();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ofGetStatusText(), "Saved " + fs::path(path).filename().string() + " (" +
                                   std::to_string(frames) + " frames, " + std::to_string(dropped) +
                                   " dropped)");
  const DecodedVideo video = decodeVideo(path, kBlock);
  EXPECT_TRUE(video.whole) << video.error;
  EXPECT_EQ(static_cast<long long>(video.times.size()), frames);
}

// A slit laid the other way makes a strip of another size: the video ends, says why, and
// its menu item is cleared.
TEST_F(EngineVideo, ANewSlitDirectionEndsTheVideoSayingWhy) {
  RecordingPanel panel;
  gui = &panel;
  startOn(app, kMovingBars);
  ASSERT_FALSE(HasFatalFailure());
  record(10);
  ASSERT_GT(app.videoRecorder.frames(), 0);
  app.setSlit(SlitDirection::Column, 1);
  EXPECT_FALSE(app.videoRecorder.isRecording());
  EXPECT_EQ(ofGetStatusText(), "Video ended: the slit changed to columns");
  VideoRecorder::waitUntilIdle();
  app.update();
  EXPECT_NE(ofGetStatusText().find(" \u00b7 video ended: the slit changed to columns"),
            std::string::npos)
      << ofGetStatusText();
  EXPECT_EQ(videosIn(data).size(), 1u);
}

}  // namespace
