#include "testApp.h"

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "ControlPanel.h"
#include "ofAppRunner.h"
#include "ofConstants.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofStatusLine.h"
#include "ofUtils.h"

ControlPanel* gui = nullptr;
bool bInited = false;
ofSoundPlayer sBeep;

namespace {

const char* const kShutterSound = "/usr/share/sounds/freedesktop/stereo/camera-shutter.oga";
// The preview's height on screen; the marker is placed on that scale.
const float kPreviewHeight = 120.0f;

}  // namespace

const char* shutterSoundPath() {
  const char* custom = std::getenv("MARBEL_ROWDRIFT_SHUTTER");
  return (custom != nullptr && custom[0] != '\0') ? custom : kShutterSound;
}

void testApp::setup() {
  ofSetFrameRate(60);

  rowIndex = 0;
  camWidth = 640;
  camHeight = 480;
  stripWidth = 640;
  stripHeight = 700;
  bAutoSave = false;
  bInited = false;
  bVideoVisible = false;
  bMoveScanLine = false;
  scanLineY = 240.0f;

  grabber.setVerbose(true);
  grabber.initGrabber(camWidth, camHeight, true);

  stripPixels.reset(new unsigned char[static_cast<size_t>(stripWidth) * stripHeight * 3]);

  sBeep.loadSound(shutterSoundPath(), false);
}

void testApp::update() {
  finishSnapshots();
  ofBackground(0, 0, 0);
  flushPendingUploads();
  grabber.grabFrame();
  if (!grabber.isFrameNew()) return;

  if (!bInited) initStripToBlack();

  rowIndex = rowIndex + 1;
  if (rowIndex >= stripHeight) {
    rowIndex = 0;
    // The snapshot shows the strip as the previous frame left it.
    if (bAutoSave) takeCapture();
  }

  if (bMoveScanLine) {
    scanLineY = (static_cast<float>(rowIndex) / static_cast<float>(stripHeight)) *
                static_cast<float>(camHeight);
  }

  if (gui != nullptr) gui->setPositionX(static_cast<float>(rowIndex));

  copyScanLineRow();

  // A hidden preview costs nothing, not even its pixels and texture before it is first
  // shown; switching it on brings it up to date.
  if (bVideoVisible) refreshPreview();
}

// Uploads that found no GL context current at the time are made as soon as one is.
void testApp::flushPendingUploads() {
  stripImage.update();
  previewImage.update();
}

void testApp::refreshPreview() {
  const unsigned char* frame = grabber.getPixels();
  if (frame == nullptr || !bInited) return;
  previewImage.setFromPixels(frame, camWidth, camHeight, OF_IMAGE_COLOR, true);
}

void testApp::initStripToBlack() {
  // Blackened in place: a black copy to take from would double the strip for a moment.
  stripImage.allocate(stripWidth, stripHeight, OF_IMAGE_COLOR);
  bInited = true;
}

// Strip row rowIndex receives camera row ceil(scanLineY): the last of the candidate rows
// from trunc(scanLineY) while below scanLineY + 1. Rows past the frame are never read.
// The row is written into the strip in place and only that row goes to the texture.
void testApp::copyScanLineRow() {
  int source = -1;
  for (int j = static_cast<int>(scanLineY); static_cast<float>(j) < scanLineY + 1.0f; ++j) {
    if (j >= 0 && j < camHeight) source = j;
  }
  if (source < 0) return;
  const size_t rowBytes = static_cast<size_t>(camWidth) * 3;
  std::memcpy(stripImage.getPixels() + static_cast<size_t>(rowIndex) * rowBytes,
              grabber.getPixels() + static_cast<size_t>(source) * rowBytes, rowBytes);
  stripImage.updateRows(rowIndex, 1);
}

void testApp::draw() {
  ofSetColor(0xFFFFFF);
  stripImage.draw(20, 20);
  if (!bVideoVisible) return;

  const float q = scanLineY / static_cast<float>(camHeight);
  const float p = q * kPreviewHeight;
  const int m = static_cast<int>(std::floor(p));
  const float markerRow = static_cast<float>(m + 20);

  previewImage.draw(20, 20, 160, 120);
  ofSetColor(0xFF0000);
  ofRect(20, markerRow, 160, 1);
  ofSetColor(0xFFFFFF);
}

void testApp::takeCapture() {
  ofSetColor(255, 255, 255);
  std::printf("take capture");
  std::fflush(stdout);
  const unsigned int now = ofGetSystemTime();
  char name[32];
  std::snprintf(name, sizeof(name), "snapshot_%lu.png", static_cast<unsigned long>(now));
  if (stripImage.getPixels() == nullptr) {
    // Nothing to write; saying so now keeps the line beside its "take capture".
    ofLog(OF_LOG_ERROR, "error saving image - pixels aren't allocated");
    return;
  }
  // The picture and the name are those of this moment: the strip is copied here, and
  // encoded and written on the writer's thread.
  snapshotWriter->save(name, stripImage.getPixels(), stripImage.width, stripImage.height,
                       stripImage.type);
}

void testApp::finishSnapshots() {
  for (const SnapshotWriter::Result& result : snapshotWriter->takeFinished()) {
    if (!result.logLines.empty()) {
      std::fputs(result.logLines.c_str(), stdout);
      std::fflush(stdout);
    }
    // A shutter sound for a picture that was not written would report a failure as success.
    if (result.ok) sBeep.play();
    ofSetStatusText(result.ok ? "Saved " + std::filesystem::path(result.writtenPath).filename().string()
                              : "Snapshot failed: " + result.reason);
  }
}

void testApp::waitForSnapshots() {
  snapshotWriter->waitUntilIdle();
  finishSnapshots();
}

void testApp::toggleAutoSave(int state) {
  if (state == 0) bAutoSave = false;
  if (state == 1) bAutoSave = true;
}

void testApp::toggleVideoVisible(int state) {
  if (state == 0) bVideoVisible = false;
  if (state == 1) {
    // A hidden preview may be frames behind, or never filled: it shows the newest frame
    // at once (uploaded at the next update() when no GL context is current), or the first
    // frame to come when there is none yet.
    const bool wasHidden = !bVideoVisible;
    bVideoVisible = true;
    if (wasHidden) refreshPreview();
  }
}

void testApp::toggleMoveScanLine(int state) {
  if (state == 0) {
    bMoveScanLine = false;
    scanLineY = static_cast<float>(static_cast<double>(camHeight / 2));
  }
  if (state == 1) bMoveScanLine = true;
}

void testApp::cameraSetting() { grabber.videoSettings(); }

void testApp::keyPressed(int key) { (void)key; }
void testApp::keyReleased(int key) { (void)key; }
void testApp::mouseMoved(int x, int y) { (void)x; (void)y; }
void testApp::mouseDragged(int x, int y, int button) { (void)x; (void)y; (void)button; }
void testApp::mousePressed(int x, int y, int button) { (void)x; (void)y; (void)button; }
void testApp::mouseReleased(int x, int y, int button) { (void)x; (void)y; (void)button; }
void testApp::windowResized(int w, int h) { (void)w; (void)h; }
