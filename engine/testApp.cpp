#include "testApp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "ControlPanel.h"
#include "WindowGeometry.h"
#include "ofAppRunner.h"
#include "ofConstants.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofPreferences.h"
#include "ofStatusLine.h"
#include "ofUtils.h"

ControlPanel* gui = nullptr;
bool bInited = false;
ofSoundPlayer sBeep;

using namespace WindowGeometry;

namespace {

const char* const kShutterSound = "/usr/share/sounds/freedesktop/stereo/camera-shutter.oga";
// The preview covers the strip's top-left corner; the marker is placed on its scale.
const int kPreviewLeft = kStripLeft;
const int kPreviewTop = kStripTop;
// How often the status line shows a recording's progress.
const auto kRecordingStatusEvery = std::chrono::milliseconds(250);

// Rows a Page Up or Page Down moves the scan row by.
const int kScanRowPage = 40;
// The strip lines a column slit fills before it wraps.
const int kColumnStripWidth = 700;
// How long the scan row keys rest before the row they chose is stored: a key held down
// repeats 20 to 30 times a second, and each store rewrites the settings file on the tick.
const auto kScanRowKeysRest = std::chrono::milliseconds(500);

}  // namespace

const char* shutterSoundPath() {
  const char* custom = std::getenv("MARBEL_ROWDRIFT_SHUTTER");
  return (custom != nullptr && custom[0] != '\0') ? custom : kShutterSound;
}

void testApp::setup() {
  ofSetFrameRate(60);

  rowIndex = 0;
  camWidth = askedWidth;
  camHeight = askedHeight;
  // The slit chosen in an earlier run; a row one line thick, as ever, when none was.
  const std::optional<std::string> storedSlit =
      ofReadStoredWord("slit", "slit", {"row", "column"});
  slitDirection = storedSlit.value_or("row") == "column" ? SlitDirection::Column
                                                          : SlitDirection::Row;
  slitWidth = ofReadStoredNumber("slitWidth", "slit width", 1, 64).value_or(1);
  layOutStrip();
  bAutoSave = false;
  bInited = false;
  bVideoVisible = false;
  bMoveScanLine = false;
  // Nothing chosen yet: the middle of the frames the camera gives, whatever size it opens at.
  bScanRowChosen = false;
  bScanColumnChosen = false;
  placeScanRow(camHeight / 2);
  placeScanColumn(camWidth / 2);

  grabber.setVerbose(true);
  grabber.initGrabber(camWidth, camHeight, true);
  followCameraSize();
  // The lines chosen in an earlier run are lines of the frame the camera opened at (its
  // stored size may be any); with no camera open yet, of the first one's, at its first frame.
  bStoredScanLinesUnread = true;
  if (grabber.bGrabberInited) readStoredScanLines();

  stripPixels.reset(new unsigned char[static_cast<size_t>(stripWidth) * stripHeight * 3]);

  sBeep.loadSound(shutterSoundPath(), false);
}

void testApp::update() {
  ++updates;
  finishSnapshots();
  finishRecordings();
  storeScanRowOnceKeysRest();
  ofBackground(0, 0, 0);
  grabber.grabFrame();
  if (!grabber.isFrameNew()) return;
  followCameraSize();
  if (bStoredScanLinesUnread) readStoredScanLines();

  if (!bInited) initStripToBlack();

  rowIndex = rowIndex + slitWidth;
  if (rowIndex >= stripLength()) {
    rowIndex = 0;
    // The snapshot shows the strip as the previous frame left it.
    if (bAutoSave && watchDiskSpace(true)) takeCapture();
  }

  if (bMoveScanLine && columnSlit()) {
    scanLineX = (static_cast<float>(rowIndex) / static_cast<float>(stripWidth)) *
                static_cast<float>(camWidth);
  } else if (bMoveScanLine) {
    scanLineY = (static_cast<float>(rowIndex) / static_cast<float>(stripHeight)) *
                static_cast<float>(camHeight);
  }

  if (gui != nullptr) gui->setPositionX(static_cast<float>(rowIndex));

  if (columnSlit()) {
    copyScanLineColumn();
  } else {
    copyScanLineRow();
  }
  if (bRecording) showRecordingProgress();

  // A hidden preview costs nothing, not even its pixels and texture before it is first
  // shown; switching it on brings it up to date.
  if (bVideoVisible) refreshPreview();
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
// A wider slit samples the slitWidth rows from there on, and the strip rows from rowIndex on
// (as many as the strip has left before its end).
void testApp::copyScanLineRow() {
  const int source = firstSampledLine(scanLineY, camHeight);
  if (source < 0) return;
  const int rows = std::min(slitWidth, stripHeight - rowIndex);
  const size_t rowBytes = static_cast<size_t>(camWidth) * 3;
  std::memcpy(stripImage.getPixels() + static_cast<size_t>(rowIndex) * rowBytes,
              grabber.getPixels() + static_cast<size_t>(source) * rowBytes, rowBytes * rows);
  stripImage.updateRows(rowIndex, rows);
  // Every row of the slit, those the strip had no room for before its wrap too.
  if (recordsThisFrame()) {
    for (int r = source; r < source + slitWidth; ++r)
      recorder.addRow(grabber.getPixels() + static_cast<size_t>(r) * rowBytes);
  }
}

// Camera column scanLineX (and the next slitWidth - 1) into strip column rowIndex on; only
// those strip columns go to the texture.
void testApp::copyScanLineColumn() {
  const int source = firstSampledLine(scanLineX, camWidth);
  if (source < 0) return;
  const int columns = std::min(slitWidth, stripWidth - rowIndex);
  const unsigned char* frame = grabber.getPixels();
  unsigned char* strip = stripImage.getPixels();
  const size_t bytes = static_cast<size_t>(columns) * 3;
  for (int y = 0; y < stripHeight; ++y) {
    std::memcpy(strip + (static_cast<size_t>(y) * stripWidth + rowIndex) * 3,
                frame + (static_cast<size_t>(y) * camWidth + source) * 3, bytes);
  }
  stripImage.updateColumns(rowIndex, columns);
  // Every column of the slit, as for rows (copyScanLineRow).
  if (recordsThisFrame()) {
    const size_t stride = static_cast<size_t>(camWidth) * 3;
    for (int c = source; c < source + slitWidth; ++c)
      recorder.addColumn(frame + static_cast<size_t>(c) * 3, stride);
  }
}

// The first update brings up the window's first picture, which holds the next update for
// several frame times. A camera loses the frames of that time, so a recording switched on
// at start begins with the frame after it and its first rows follow on as all later ones
// do; a source that keeps every frame (a video file) begins with its first.
bool testApp::recordsThisFrame() const {
  return bRecording && (updates > 1 || grabber.keepsEveryFrame());
}

// The last of the candidate lines from trunc(at) while below at + 1 that lies in the frame
// (ceil(at) for a line inside it); lines past the frame are never read.
int testApp::firstSampledLine(float at, int extent) const {
  int source = -1;
  for (int j = static_cast<int>(at); static_cast<float>(j) < at + 1.0f; ++j) {
    if (j >= 0 && j < extent) source = j;
  }
  if (source < 0) return -1;
  return std::max(0, std::min(source, extent - slitWidth));
}

void testApp::rememberSlit() {
  ofStoreChoice("slit", columnSlit() ? "column" : "row");
  ofStoreChoice("slitWidth", std::to_string(slitWidth));
}

std::string testApp::slitText() const {
  std::string text = columnSlit() ? "Column " + std::to_string(scanColumn)
                                  : "Row " + std::to_string(scanRow);
  if (slitWidth > 1) text += ", width " + std::to_string(slitWidth);
  return text;
}

int testApp::stripLength() const { return columnSlit() ? stripWidth : stripHeight; }

void testApp::setCameraSize(int width, int height) {
  askedWidth = width;
  askedHeight = height;
}

int testApp::previewWidth() const { return kPreviewWidth; }

int testApp::previewHeight() const {
  if (camWidth <= 0 || camHeight <= 0) return kPreviewHeight;
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(kPreviewWidth) *
                                                  camHeight / camWidth)));
}

void testApp::followCameraSize() {
  if (grabber.width <= 0 || grabber.height <= 0) return;
  if (grabber.width == camWidth && grabber.height == camHeight) return;
  // The strip of the old size is saved as a wrap would save it, before the new one replaces it.
  if (bAutoSave && bInited && watchDiskSpace(true)) takeCapture();
  camWidth = grabber.width;
  camHeight = grabber.height;
  // A recording's lines are those of the old size: it ends, and says why. One that holds
  // nothing yet (switched on before the camera came) goes on at the new size instead.
  const bool endRecording = bRecording && recorder.rows() > 0;
  const bool restartRecording = bRecording && !endRecording;
  if (endRecording) stopRecording(false);
  if (restartRecording) {
    recorder.stop();
    bRecording = false;
  }
  layOutStrip();
  // A line chosen stays, inside the new frame; one never chosen is the new frame's middle.
  placeScanRow(bScanRowChosen ? scanRow : camHeight / 2);
  placeScanColumn(bScanColumnChosen ? scanColumn : camWidth / 2);
  if (endRecording) {
    recordingEndNote = "the frame size changed to " + std::to_string(camWidth) + " \u00d7 " +
                       std::to_string(camHeight);
    ofSetStatusText("Recording ended: " + recordingEndNote);
  }
  if (restartRecording) toggleRecording(1);
  if (gui != nullptr) gui->stripResized();
}

void testApp::layOutStrip() {
  stripWidth = columnSlit() ? kColumnStripWidth : camWidth;
  stripHeight = columnSlit() ? camHeight : kStripHeight;
  rowIndex = 0;
  bInited = false;
}

void testApp::setSlit(SlitDirection direction, int width) {
  slitWidth = std::clamp(width, 1, 64);
  if (direction == slitDirection) return;
  if (bScanRowUnstored) storeScanLine();
  // The recording's rows are those of the old strip.
  if (bRecording) stopRecording(false);
  slitDirection = direction;
  layOutStrip();
}

void testApp::draw() {
  ofSetColor(0xFFFFFF);
  stripImage.draw(kStripLeft, kStripTop);
  if (!bVideoVisible) return;

  // In double, where scanLineY * 120 / 480 is exact: in float, row 252 would land on
  // preview row 62, one above the row a click on 63 chose.
  const double p = static_cast<double>(scanLineY) * previewHeight() / camHeight;
  const int m = static_cast<int>(std::floor(p));
  const float markerRow = static_cast<float>(m + kPreviewTop);

  previewImage.draw(kPreviewLeft, kPreviewTop, previewWidth(), previewHeight());
  ofSetColor(0xFF0000);
  if (columnSlit() || slitWidth > 1) {
    drawMarker();
  } else {
    ofRect(kPreviewLeft, markerRow, previewWidth(), 1);
  }
  ofSetColor(0xFFFFFF);
}

// The marker covers the camera lines sampled, at least one preview line thick.
void testApp::drawMarker() {
  const bool column = columnSlit();
  const int extent = column ? camWidth : camHeight;
  const double shown = column ? previewWidth() : previewHeight();
  const double at = std::min(static_cast<double>(column ? scanLineX : scanLineY),
                             static_cast<double>(extent - slitWidth));
  const double scale = shown / extent;
  const float first = static_cast<float>(std::floor(at * scale));
  const float thickness = static_cast<float>(std::max(1.0, std::round(slitWidth * scale)));
  if (column) {
    ofRect(kPreviewLeft + first, kPreviewTop, thickness, previewHeight());
  } else {
    ofRect(kPreviewLeft, kPreviewTop + first, previewWidth(), thickness);
  }
}

void testApp::takeCapture() {
  ofSetColor(255, 255, 255);
  std::printf("take capture");
  std::fflush(stdout);
  const unsigned int now = snapshotClock();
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

void testApp::toggleRecording(int state) {
  if (state == 0 && bRecording) stopRecording(false);
  if (state != 1 || bRecording) return;
  const std::string folder = ofDataFolder();
  std::string reason;
  // A column strip's long strip is made of its columns, time running left to right.
  const bool started = columnSlit() ? recorder.startColumns(folder, stripHeight, reason)
                                    : recorder.start(folder, stripWidth, reason);
  if (!started) {
    ofLog(OF_LOG_ERROR, "recording: %s: %s", folder.c_str(), reason.c_str());
    ofSetStatusText("Recording failed: " + reason);
    if (gui != nullptr) gui->showRecording(false);
    return;
  }
  bRecording = true;
  recordingEndNote.clear();
  recordingShownAt = std::chrono::steady_clock::now();
  // Without a camera open the status line keeps saying why; the progress shows with the
  // first frame.
  if (grabber.bGrabberInited) ofSetStatusText(recorder.progressText());
}

void testApp::stopRecording(bool keepRows) {
  if (keepRows) {
    recorder.stopAndKeep();
  } else {
    recorder.stop();
  }
  bRecording = false;
  if (gui != nullptr) gui->showRecording(false);
}

void testApp::showRecordingProgress() {
  const auto now = std::chrono::steady_clock::now();
  if (now - recordingShownAt < kRecordingStatusEvery) return;
  recordingShownAt = now;
  ofSetStatusText(recorder.progressText());
}

void testApp::finishRecordings() {
  for (const StripRecorder::Result& result : StripRecorder::takeFinished()) {
    if (!result.ok) {
      ofLog(OF_LOG_ERROR, "recording: %s: %s", result.path.c_str(), result.reason.c_str());
      ofSetStatusText("Recording stopped: " + result.reason);
      continue;
    }
    const std::string said = StripRecorder::describe(result);
    if (result.recovered) {
      std::printf("%s\n", said.c_str());
      std::fflush(stdout);
    }
    // The picture is in place; its rows stay on disk, and are not finished again.
    if (!result.reason.empty()) {
      ofLog(OF_LOG_ERROR, "recording: %s: %s", result.rowFile.c_str(), result.reason.c_str());
    }
    sBeep.play();
    // A recording the program ended by itself says why beside its picture's name.
    if (!result.recovered && !recordingEndNote.empty()) {
      ofSetStatusText(said + " \u00b7 recording ended: " + recordingEndNote);
      recordingEndNote.clear();
    } else {
      ofSetStatusText(said);
    }
  }
  // The rows on disk stay kept; the recording itself is over.
  if (bRecording && recorder.hasFailed()) stopRecording(true);
  if (bRecording || bAutoSavePaused || StripRecorder::hasKept()) watchDiskSpace(false);
}

// Reads the snapshot folder's free space (at most once a second) and acts on it. Low space
// stops a recording (its rows kept until there is room again) and, at a wrap, pauses
// auto-save: a snapshot on a nearly full disk could take the last room a recording or the
// system needs (a snapshot asked for by hand is still tried). Space coming back resumes
// auto-save and finishes the kept rows. True when an auto-save may go ahead.
bool testApp::watchDiskSpace(bool atWrap) {
  const std::string folder = ofDataFolder();
  const FreeSpaceWatch::Reading& space = diskSpace.check(folder);
  if (!space.known) return true;
  const std::string free = FreeSpaceWatch::sizeText(space.freeBytes);
  if (space.low) {
    bDiskWasLow = true;
    if (bRecording) {
      ofLog(OF_LOG_ERROR, "recording: %s: disk nearly full (%s free)", folder.c_str(),
            free.c_str());
      stopRecording(true);
      ofSetStatusText("Disk nearly full: recording stopped");
    }
    if (atWrap && !bAutoSavePaused) {
      bAutoSavePaused = true;
      ofLog(OF_LOG_ERROR, "auto-save: %s: disk nearly full (%s free): auto-save paused",
            folder.c_str(), free.c_str());
      ofSetStatusText("Disk nearly full: auto-save paused");
    }
    return false;
  }
  if (bAutoSavePaused) {
    bAutoSavePaused = false;
    ofLog(OF_LOG_WARNING, "auto-save: %s: %s free again: auto-save resumed", folder.c_str(),
          free.c_str());
    ofSetStatusText("Auto-save resumed");
  }
  if (bDiskWasLow) {
    bDiskWasLow = false;
    if (StripRecorder::hasKept()) StripRecorder::finishKept();
  }
  return true;
}

void testApp::setScanRow(int row, bool remember) {
  chooseScanRow(row);
  if (!remember) return;
  showScanRow();
  storeScanRow();
}

void testApp::storeScanRow() {
  bScanRowUnstored = false;
  ofStoreScanRow(scanRow);
}

void testApp::setScanColumn(int column, bool remember) {
  chooseScanColumn(column);
  if (!remember) return;
  showScanColumn();
  storeScanLine();
}

void testApp::storeScanLine() {
  if (!columnSlit()) {
    storeScanRow();
    return;
  }
  bScanRowUnstored = false;
  ofStoreChoice("scanColumn", std::to_string(scanColumn));
}

void testApp::placeScanColumn(int column) {
  scanColumn = std::clamp(column, 0, camWidth - 1);
  if (!bMoveScanLine) scanLineX = static_cast<float>(scanColumn);
}

void testApp::chooseScanColumn(int column) {
  bScanColumnChosen = true;
  placeScanColumn(column);
}

void testApp::moveScanColumnByKey(int column) {
  chooseScanColumn(column);
  showScanColumn();
  storeOnceKeysRest();
}

void testApp::moveScanRowByKey(int row) {
  chooseScanRow(row);
  showScanRow();
  storeOnceKeysRest();
}

void testApp::storeOnceKeysRest() {
  bScanRowUnstored = true;
  scanRowKeyAt = std::chrono::steady_clock::now();
}

void testApp::storeScanRowOnceKeysRest() {
  if (bScanRowUnstored && std::chrono::steady_clock::now() - scanRowKeyAt >= kScanRowKeysRest)
    storeScanLine();
}

void testApp::exit() {
  if (bScanRowUnstored) storeScanLine();
}

void testApp::showScanRow() { ofSetStatusText("Scan row " + std::to_string(scanRow)); }

void testApp::showScanColumn() { ofSetStatusText("Scan column " + std::to_string(scanColumn)); }

void testApp::chooseScanRow(int row) {
  bScanRowChosen = true;
  placeScanRow(row);
}

void testApp::placeScanRow(int row) {
  scanRow = std::clamp(row, 0, camHeight - 1);
  if (!bMoveScanLine) scanLineY = static_cast<float>(scanRow);
}

// A line chosen in this run (keys, a click, --scan-row) holds over the stored one.
void testApp::readStoredScanLines() {
  bStoredScanLinesUnread = false;
  if (!bScanRowChosen) {
    if (const std::optional<int> row = ofReadStoredScanRow(camHeight)) chooseScanRow(*row);
  }
  if (!bScanColumnChosen) {
    if (const std::optional<int> column =
            ofReadStoredNumber("scanColumn", "scan column", 0, camWidth - 1))
      chooseScanColumn(*column);
  }
}

bool testApp::previewContains(int x, int y) const {
  return bVideoVisible && x >= kPreviewLeft && x < kPreviewLeft + previewWidth() &&
         y >= kPreviewTop && y < kPreviewTop + previewHeight();
}

int testApp::cameraColumnAtPreviewX(int x) const {
  const float scale = static_cast<float>(camWidth) / static_cast<float>(previewWidth());
  return std::clamp(static_cast<int>(static_cast<float>(x - kPreviewLeft) * scale), 0,
                    camWidth - 1);
}

// The preview shows the frame at a quarter of its height, so preview row p is camera row 4p.
int testApp::cameraRowAtPreviewY(int y) const {
  const float scale = static_cast<float>(camHeight) / static_cast<float>(previewHeight());
  return std::clamp(static_cast<int>(static_cast<float>(y - kPreviewTop) * scale), 0,
                    camHeight - 1);
}

// The keys move the row only while the preview shows its marker, as the mouse does: a
// stray key would otherwise change every later strip with nothing on screen to show it.
void testApp::keyPressed(int key) {
  if (!bVideoVisible) return;
  if (columnSlit()) {
    switch (key) {
      case OF_KEY_LEFT: moveScanColumnByKey(scanColumn - 1); break;
      case OF_KEY_RIGHT: moveScanColumnByKey(scanColumn + 1); break;
      case OF_KEY_HOME: moveScanColumnByKey(scanColumn - kScanRowPage); break;
      case OF_KEY_END: moveScanColumnByKey(scanColumn + kScanRowPage); break;
      default: break;
    }
    return;
  }
  switch (key) {
    case OF_KEY_UP: moveScanRowByKey(scanRow - 1); break;
    case OF_KEY_DOWN: moveScanRowByKey(scanRow + 1); break;
    case OF_KEY_PAGE_UP: moveScanRowByKey(scanRow - kScanRowPage); break;
    case OF_KEY_PAGE_DOWN: moveScanRowByKey(scanRow + kScanRowPage); break;
    default: break;
  }
}

void testApp::mousePressed(int x, int y, int button) {
  if (button != 0 || !previewContains(x, y)) return;
  bDraggingScanRow = true;
  if (columnSlit()) {
    chooseScanColumn(cameraColumnAtPreviewX(x));
    showScanColumn();
    return;
  }
  chooseScanRow(cameraRowAtPreviewY(y));
  showScanRow();
}

// Off the preview the row stays at its nearest edge until the button is let go.
void testApp::mouseDragged(int x, int y, int button) {
  if (button != 0 || !bDraggingScanRow) return;
  if (columnSlit()) {
    const int was = scanColumn;
    chooseScanColumn(cameraColumnAtPreviewX(x));
    if (scanColumn != was) showScanColumn();
    return;
  }
  const int before = scanRow;
  chooseScanRow(cameraRowAtPreviewY(y));
  if (scanRow != before) showScanRow();
}

// Stored once the drag ends, not at every step of it.
void testApp::mouseReleased(int x, int y, int button) {
  (void)x;
  (void)y;
  if (button != 0 || !bDraggingScanRow) return;
  bDraggingScanRow = false;
  storeScanLine();
}

void testApp::keyReleased(int key) { (void)key; }
void testApp::mouseMoved(int x, int y) { (void)x; (void)y; }
void testApp::windowResized(int w, int h) { (void)w; (void)h; }
