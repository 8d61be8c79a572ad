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
#include "RecordingFinisher.h"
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

// Lines a Page Up or Page Down (Home or End for a column) moves the scan line by.
const int kScanLinePage = 40;
// How long the scan line keys rest before the line they chose is stored: a key held down
// repeats 20 to 30 times a second, and each store rewrites the settings file on the tick.
const auto kScanLineKeysRest = std::chrono::milliseconds(500);

}  // namespace

const char* shutterSoundPath() {
  const char* custom = std::getenv("MARBEL_ROWDRIFT_SHUTTER");
  return (custom != nullptr && custom[0] != '\0') ? custom : kShutterSound;
}

void testApp::setup() {
  ofSetFrameRate(60);

  rowIndex = 0;
  camWidth = askedSize.width;
  camHeight = askedSize.height;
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
  placeScanLine(SlitDirection::Row, camHeight / 2);
  placeScanLine(SlitDirection::Column, camWidth / 2);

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
  storeScanLineOnceKeysRest();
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

  if (bMoveScanLine) scanLinePosition(slitDirection) = slit().travellingLine(rowIndex);

  if (gui != nullptr) gui->setPositionX(static_cast<float>(rowIndex));

  copyScanLines();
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

// Strip line rowIndex on receives the slit's camera lines from ceil(scanLine): rows (or
// columns) past the frame are never read. The lines are written into the strip in place and
// only they go to the texture; the strip fills what it has left before its end.
void testApp::copyScanLines() {
  const Slit current = slit();
  const LineSpan source = current.sampledLines(scanLinePosition(slitDirection));
  if (source.count == 0) return;
  const LineSpan target = current.stripLinesAt(rowIndex);
  current.copyLines(grabber.getPixels(), stripImage.getPixels(), source.first, target.first,
                    target.count);
  if (current.alongColumns()) {
    stripImage.updateColumns(target.first, target.count);
  } else {
    stripImage.updateRows(target.first, target.count);
  }
  if (recordsThisFrame()) recordLines(source);
}

// Every camera line of the slit, those the strip had no room for before its wrap too.
void testApp::recordLines(LineSpan lines) {
  const unsigned char* frame = grabber.getPixels();
  const size_t rowBytes = static_cast<size_t>(camWidth) * 3;
  for (int line = lines.first; line < lines.first + lines.count; ++line) {
    if (columnSlit()) {
      recorder.addColumn(frame + static_cast<size_t>(line) * 3, rowBytes);
    } else {
      recorder.addRow(frame + static_cast<size_t>(line) * rowBytes);
    }
  }
}

Slit testApp::slit() const { return slitAlong(slitDirection); }

Slit testApp::slitAlong(SlitDirection direction) const {
  return Slit(direction, slitWidth, FrameSize{camWidth, camHeight});
}

int& testApp::scanLine(SlitDirection direction) {
  return direction == SlitDirection::Column ? scanColumn : scanRow;
}

float& testApp::scanLinePosition(SlitDirection direction) {
  return direction == SlitDirection::Column ? scanLineX : scanLineY;
}

bool& testApp::scanLineChosen(SlitDirection direction) {
  return direction == SlitDirection::Column ? bScanColumnChosen : bScanRowChosen;
}

// The first update brings up the window's first picture, which holds the next update for
// several frame times. A camera loses the frames of that time, so a recording switched on
// at start begins with the frame after it and its first lines follow on as all later ones
// do; a source that keeps every frame (a video file) begins with its first.
bool testApp::recordsThisFrame() const {
  return bRecording && (updates > 1 || grabber.keepsEveryFrame());
}

void testApp::rememberSlit() {
  ofStoreChoice("slit", slit().directionWord());
  ofStoreChoice("slitWidth", std::to_string(slitWidth));
}

std::string testApp::slitText() const {
  return slit().text(columnSlit() ? scanColumn : scanRow);
}

int testApp::stripLength() const { return Slit::kStripLength; }

void testApp::setCameraSize(FrameSize size) { askedSize = size; }

int testApp::previewWidth() const { return slit().previewSize().width; }

int testApp::previewHeight() const { return slit().previewSize().height; }

void testApp::followCameraSize() {
  if (grabber.width <= 0 || grabber.height <= 0) return;
  if (grabber.width == camWidth && grabber.height == camHeight) return;
  // The strip of the old size is saved as a wrap would save it, before the new one replaces it.
  if (bAutoSave && bInited && watchDiskSpace(true)) takeCapture();
  camWidth = grabber.width;
  camHeight = grabber.height;
  // A recording's lines are those of the old size: it ends, and says why. One that holds
  // nothing yet (switched on before the camera came) goes on at the new size instead.
  const bool endRecording = bRecording && recorder.lines() > 0;
  const bool restartRecording = bRecording && !endRecording;
  if (endRecording) stopRecording(false);
  if (restartRecording) {
    recorder.stop();
    bRecording = false;
  }
  layOutStrip();
  // A line chosen stays, inside the new frame; one never chosen is the new frame's middle.
  for (SlitDirection direction : {SlitDirection::Row, SlitDirection::Column}) {
    const int line = scanLine(direction);
    placeScanLine(direction, scanLineChosen(direction) ? line : slitAlong(direction).middleLine());
  }
  if (endRecording) {
    recordingEndNote = "the frame size changed to " + std::to_string(camWidth) + " \u00d7 " +
                       std::to_string(camHeight);
    ofSetStatusText("Recording ended: " + recordingEndNote);
  }
  if (restartRecording) toggleRecording(1);
  if (gui != nullptr) gui->stripResized();
}

void testApp::layOutStrip() {
  const FrameSize strip = slit().stripSize();
  stripWidth = strip.width;
  stripHeight = strip.height;
  rowIndex = 0;
  bInited = false;
}

void testApp::setSlit(SlitDirection direction, int width) {
  slitWidth = std::clamp(width, 1, Slit::kMaxWidth);
  if (direction == slitDirection) return;
  if (bScanLineUnstored) storeScanLine();
  // The recording's rows are those of the old strip.
  if (bRecording) stopRecording(false);
  slitDirection = direction;
  layOutStrip();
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
  for (const RecordingResult& result : RecordingFinisher::takeFinished()) {
    if (!result.ok) {
      ofLog(OF_LOG_ERROR, "recording: %s: %s", result.path.c_str(), result.reason.c_str());
      ofSetStatusText("Recording stopped: " + result.reason);
      continue;
    }
    const std::string said = RecordingFinisher::describe(result);
    if (result.recovered) {
      std::printf("%s\n", said.c_str());
      std::fflush(stdout);
    }
    // The picture is in place; its rows stay on disk, and are not finished again.
    if (!result.reason.empty()) {
      ofLog(OF_LOG_ERROR, "recording: %s: %s", result.lineFile.c_str(), result.reason.c_str());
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
  if (bRecording || bAutoSavePaused || RecordingFinisher::hasKept()) watchDiskSpace(false);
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
    if (RecordingFinisher::hasKept()) RecordingFinisher::finishKept();
  }
  return true;
}

void testApp::setScanRow(int row, bool remember) {
  setScanLine(SlitDirection::Row, row, remember);
}

void testApp::setScanColumn(int column, bool remember) {
  setScanLine(SlitDirection::Column, column, remember);
}

void testApp::setScanLine(SlitDirection direction, int line, bool remember) {
  chooseScanLine(direction, line);
  if (!remember) return;
  showScanLine(direction);
  storeScanLine(direction);
}

void testApp::storeScanLine() { storeScanLine(slitDirection); }

void testApp::storeScanLine(SlitDirection direction) {
  bScanLineUnstored = false;
  if (direction == SlitDirection::Row) {
    ofStoreScanRow(scanRow);
  } else {
    ofStoreChoice("scanColumn", std::to_string(scanColumn));
  }
}

void testApp::placeScanLine(SlitDirection direction, int line) {
  int& chosen = scanLine(direction);
  chosen = slitAlong(direction).clampLine(line);
  if (!bMoveScanLine) scanLinePosition(direction) = static_cast<float>(chosen);
}

void testApp::chooseScanLine(SlitDirection direction, int line) {
  scanLineChosen(direction) = true;
  placeScanLine(direction, line);
}

void testApp::moveScanLineByKey(int line) {
  chooseScanLine(slitDirection, line);
  showScanLine(slitDirection);
  bScanLineUnstored = true;
  scanLineKeyAt = std::chrono::steady_clock::now();
}

void testApp::storeScanLineOnceKeysRest() {
  if (bScanLineUnstored && std::chrono::steady_clock::now() - scanLineKeyAt >= kScanLineKeysRest)
    storeScanLine();
}

void testApp::exit() {
  if (bScanLineUnstored) storeScanLine();
}

void testApp::showScanLine(SlitDirection direction) {
  ofSetStatusText(slitAlong(direction).scanLineText(scanLine(direction)));
}

// A line chosen in this run (keys, a click, --scan-row) holds over the stored one.
void testApp::readStoredScanLines() {
  bStoredScanLinesUnread = false;
  if (!bScanRowChosen) {
    if (const std::optional<int> row = ofReadStoredScanRow(camHeight))
      chooseScanLine(SlitDirection::Row, *row);
  }
  if (!bScanColumnChosen) {
    if (const std::optional<int> column =
            ofReadStoredNumber("scanColumn", "scan column", 0, camWidth - 1))
      chooseScanLine(SlitDirection::Column, *column);
  }
}

bool testApp::previewContains(int x, int y) const {
  return bVideoVisible && x >= kPreviewLeft && x < kPreviewLeft + previewWidth() &&
         y >= kPreviewTop && y < kPreviewTop + previewHeight();
}

int testApp::scanLineAtPreview(int x, int y) const {
  return slit().lineAtPreview(x - kPreviewLeft, y - kPreviewTop);
}

// The keys move the line only while the preview shows its marker, as the mouse does: a
// stray key would otherwise change every later strip with nothing on screen to show it.
// A row slit takes Up and Down, Page Up and Page Down; a column slit Left and Right, Home
// and End.
void testApp::keyPressed(int key) {
  if (!bVideoVisible) return;
  struct Step {
    int key;
    int by;
  };
  static const Step kRowSteps[] = {{OF_KEY_UP, -1},
                                   {OF_KEY_DOWN, 1},
                                   {OF_KEY_PAGE_UP, -kScanLinePage},
                                   {OF_KEY_PAGE_DOWN, kScanLinePage}};
  static const Step kColumnSteps[] = {{OF_KEY_LEFT, -1},
                                      {OF_KEY_RIGHT, 1},
                                      {OF_KEY_HOME, -kScanLinePage},
                                      {OF_KEY_END, kScanLinePage}};
  for (const Step& step : columnSlit() ? kColumnSteps : kRowSteps) {
    if (step.key == key) moveScanLineByKey(scanLine(slitDirection) + step.by);
  }
}

void testApp::mousePressed(int x, int y, int button) {
  if (button != 0 || !previewContains(x, y)) return;
  bDraggingScanLine = true;
  chooseScanLine(slitDirection, scanLineAtPreview(x, y));
  showScanLine(slitDirection);
}

// Off the preview the line stays at its nearest edge until the button is let go.
void testApp::mouseDragged(int x, int y, int button) {
  if (button != 0 || !bDraggingScanLine) return;
  const int before = scanLine(slitDirection);
  chooseScanLine(slitDirection, scanLineAtPreview(x, y));
  if (scanLine(slitDirection) != before) showScanLine(slitDirection);
}

// Stored once the drag ends, not at every step of it.
void testApp::mouseReleased(int x, int y, int button) {
  (void)x;
  (void)y;
  if (button != 0 || !bDraggingScanLine) return;
  bDraggingScanLine = false;
  storeScanLine();
}

void testApp::keyReleased(int key) { (void)key; }
void testApp::mouseMoved(int x, int y) { (void)x; (void)y; }
void testApp::windowResized(int w, int h) { (void)w; (void)h; }
