#include "testApp.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ControlPanel.h"
#include "WindowGeometry.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"

ControlPanel* gui = nullptr;
bool bInited = false;
ofSoundPlayer sBeep;

using namespace WindowGeometry;

namespace {

const char* const kShutterSound = "/usr/share/sounds/freedesktop/stereo/camera-shutter.oga";
// The preview covers the strip's top-left corner; the marker is placed on its scale.
const int kPreviewLeft = kStripLeft;
const int kPreviewTop = kStripTop;

}  // namespace

const char* shutterSoundPath() {
  const char* custom = std::getenv("MARBEL_ROWDRIFT_SHUTTER");
  return (custom != nullptr && custom[0] != '\0') ? custom : kShutterSound;
}

void testApp::setup() {
  ofSetFrameRate(60);

  rowIndex = 0;
  frames = 0;
  wraps = 0;
  camWidth = askedSize.width;
  camHeight = askedSize.height;
  // The slit chosen in an earlier run; a row one line thick, as ever, when none was.
  input.readStoredSlit();
  startNewStrip();
  bAutoSave = false;
  bInited = false;
  bVideoVisible = false;
  bMoveScanLine = false;
  input.startAtTheMiddle();

  grabber.setVerbose(true);
  grabber.initGrabber(camWidth, camHeight, true);
  followCameraSize();
  // The lines chosen in an earlier run are lines of the frame the camera opened at (its
  // stored size may be any); with no camera open yet, of the first one's, at its first frame.
  input.awaitStoredScanLines();
  if (grabber.bGrabberInited) input.takeStoredScanLines();

  sBeep.loadSound(shutterSoundPath(), false);
}

void testApp::update() {
  ++updates;
  finishSnapshots();
  finishRecordings();
  input.storeOnceKeysRest();
  ofBackground(0, 0, 0);
  grabber.grabFrame();
  if (!grabber.isFrameNew()) return;
  followCameraSize();
  input.takeStoredScanLines();

  if (!bInited) initStripToBlack();

  // The snapshot shows the strip as the previous frame left it.
  ++frames;
  if (scanner.advance()) {
    ++wraps;
    if (bAutoSave) capture.autoSave(stripImage);
  }

  if (gui != nullptr) gui->setPositionX(static_cast<float>(rowIndex));

  writeSlitLines();
  capture.showRecordingProgress();

  // A hidden preview costs nothing, not even its pixels and texture before it is first
  // shown; switching it on brings it up to date.
  if (bVideoVisible) refreshPreview();
}

// Only the slit's lines of the frame are converted to RGB, into a band of their own.
void testApp::writeSlitLines() {
  const LineSpan lines = scanner.sourceLines();
  const FrameSize band = scanner.bandSize(lines);
  slitBand.resize(static_cast<size_t>(band.width) * band.height * 3);
  const FrameRect from = columnSlit() ? FrameRect{lines.first, 0, lines.count, camHeight}
                                      : FrameRect{0, lines.first, camWidth, lines.count};
  if (lines.count > 0 && !grabber.getPixels(from, slitBand.data())) return;
  showStripLines(scanner.writeBand(slitBand.data(), stripImage.getPixels(),
                                   recordsThisFrame() ? capture.recordingSink() : nullptr));
}

// The frame scaled and converted straight to the preview's size: the whole frame is never
// converted for it.
void testApp::refreshPreview() {
  if (!bInited) return;
  const FrameSize size = slit().previewSize();
  previewPixels.resize(static_cast<size_t>(size.width) * size.height * 3);
  if (!grabber.getScaledPixels(size, previewPixels.data())) return;
  previewImage.setFromPixels(previewPixels.data(), size.width, size.height, OF_IMAGE_COLOR, true);
}

void testApp::initStripToBlack() {
  // Blackened in place: a black copy to take from would double the strip for a moment.
  stripImage.allocate(stripWidth, stripHeight, OF_IMAGE_COLOR);
  bInited = true;
}

// Only the lines written go to the texture, the picture the screen shows.
void testApp::showStripLines(LineSpan lines) {
  if (columnSlit()) {
    stripImage.updateColumns(lines.first, lines.count);
  } else {
    stripImage.updateRows(lines.first, lines.count);
  }
}

// The first update brings up the window's first picture, which holds the next update for
// several frame times. A camera loses the frames of that time, so a recording switched on
// at start begins with the frame after it and its first lines follow on as all later ones
// do; a source that keeps every frame (a video file) begins with its first.
bool testApp::recordsThisFrame() const {
  return bRecording && (updates > 1 || grabber.keepsEveryFrame());
}

void testApp::rememberSlit() { input.rememberSlit(); }

std::string testApp::slitText() const { return slit().text(scanLine(slitDirection)); }

int testApp::stripLength() const { return Slit::kStripLength; }

void testApp::setCameraSize(FrameSize size) { askedSize = size; }

int testApp::previewWidth() const { return slit().previewSize().width; }

int testApp::previewHeight() const { return slit().previewSize().height; }

void testApp::followCameraSize() {
  if (grabber.width <= 0 || grabber.height <= 0) return;
  if (grabber.width == camWidth && grabber.height == camHeight) return;
  // The strip of the old size is saved as a wrap would save it, before the new one replaces it.
  if (bAutoSave && bInited) capture.autoSave(stripImage);
  camWidth = grabber.width;
  camHeight = grabber.height;
  // A recording's lines are those of the old size: it ends, and says why. One that holds
  // nothing yet (switched on before the camera came) goes on at the new size instead.
  const bool restartRecording = capture.stopRecordingForFrameSize(FrameSize{camWidth, camHeight});
  startNewStrip();
  input.followFrameSize();
  if (restartRecording) toggleRecording(1);
  if (gui != nullptr) gui->stripResized();
}

void testApp::startNewStrip() {
  const FrameSize strip = slit().stripSize();
  stripWidth = strip.width;
  stripHeight = strip.height;
  rowIndex = 0;
  bInited = false;
}

void testApp::setSlit(SlitDirection direction, int width) {
  slitWidth = std::clamp(width, 1, Slit::kMaxWidth);
  if (direction == slitDirection) return;
  input.storeUnstored();
  // The recording's lines are those of the old strip.
  capture.stopRecording();
  slitDirection = direction;
  startNewStrip();
}

void testApp::draw() {
  ofSetColor(0xFFFFFF);
  stripImage.draw(kStripLeft, kStripTop);
  if (!bVideoVisible) return;

  previewImage.draw(kPreviewLeft, kPreviewTop, previewWidth(), previewHeight());
  ofSetColor(0xFF0000);
  const ViewRect marker = slit().marker(scanLinePosition(slitDirection));
  ofRect(kPreviewLeft + marker.x, kPreviewTop + marker.y, marker.w, marker.h);
  ofSetColor(0xFFFFFF);
}

void testApp::takeCapture() { capture.takeSnapshot(stripImage); }

void testApp::finishSnapshots() { capture.finishSnapshots(); }

void testApp::waitForSnapshots() { capture.waitForSnapshots(); }

void testApp::toggleAutoSave(int state) {
  if (state == 0) bAutoSave = false;
  if (state == 1) bAutoSave = true;
}

void testApp::toggleVideoVisible(int state) {
  if (state == 0) bVideoVisible = false;
  if (state == 1) {
    // A hidden preview may be frames behind, or never filled: it shows the newest frame
    // at once, or the first frame to come when there is none yet.
    const bool wasHidden = !bVideoVisible;
    bVideoVisible = true;
    if (wasHidden) refreshPreview();
  }
}

void testApp::toggleMoveScanLine(int state) {
  if (state == 0) {
    bMoveScanLine = false;
    scanLineY = static_cast<float>(scanRow);
    scanLineX = static_cast<float>(scanColumn);
  }
  if (state == 1) bMoveScanLine = true;
}

void testApp::cameraSetting() { grabber.videoSettings(); }

void testApp::toggleRecording(int state) { capture.toggleRecording(state, grabber.bGrabberInited); }

void testApp::finishRecordings() { capture.finishRecordings(); }

void testApp::setScanRow(int row, bool remember) {
  input.setScanLine(SlitDirection::Row, row, remember);
}

void testApp::setScanColumn(int column, bool remember) {
  input.setScanLine(SlitDirection::Column, column, remember);
}

void testApp::exit() { input.storeUnstored(); }

// The keys move the line only while the preview shows its marker, as the mouse does: a
// stray key would otherwise change every later strip with nothing on screen to show it.
void testApp::keyPressed(int key) {
  if (bVideoVisible) input.keyPressed(key);
}

// The input takes points on the preview, which covers the strip's top-left corner.
void testApp::mousePressed(int x, int y, int button) {
  if (bVideoVisible) input.mousePressed(x - kPreviewLeft, y - kPreviewTop, button);
}

void testApp::mouseDragged(int x, int y, int button) {
  input.mouseDragged(x - kPreviewLeft, y - kPreviewTop, button);
}

void testApp::mouseReleased(int x, int y, int button) {
  (void)x;
  (void)y;
  input.mouseReleased(button);
}

void testApp::keyReleased(int key) { (void)key; }
void testApp::mouseMoved(int x, int y) {
  (void)x;
  (void)y;
}
void testApp::windowResized(int w, int h) {
  (void)w;
  (void)h;
}
