#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "FreeSpaceWatch.h"
#include "Slit.h"
#include "StripRecorder.h"
#include "WindowGeometry.h"
#include "ofBaseApp.h"
#include "ofImage.h"
#include "SnapshotWriter.h"
#include "ofSoundPlayer.h"
#include "ofUtils.h"
#include "ofVideoGrabber.h"

// The strip scanner: one camera row (or column) per new frame into a wrapping strip.
class testApp : public ofBaseApp {
public:
  // Opens the camera, loads the shutter sound and sets the start values.
  void setup() override;
  // Samples the slit's camera lines into the strip when the camera brought a new frame.
  void update() override;
  // Draws the strip at (20, 20) and, when switched on, the preview with its scan marker.
  void draw() override;
  // Stores a scan line the keys moved and that is not stored yet.
  void exit() override;

  void keyPressed(int key) override;
  void keyReleased(int key) override;
  void mouseMoved(int x, int y) override;
  void mouseDragged(int x, int y, int button) override;
  void mousePressed(int x, int y, int button) override;
  void mouseReleased(int x, int y, int button) override;
  void windowResized(int w, int h) override;

  // Names a PNG snapshot of the strip as it is now; a worker thread copies, encodes and
  // writes it, and the shutter sound plays once the file is in place (see finishSnapshots).
  void takeCapture();
  // Reports the snapshots written since the last call: the shutter for each file in
  // place, the error line for each failure. Called at every update.
  void finishSnapshots();
  // Blocks until every snapshot asked for is written, then reports them.
  void waitForSnapshots();
  // 1 switches auto-save on wrap on, 0 off; other values change nothing.
  void toggleAutoSave(int state);
  // 1 shows the preview and scan marker, 0 hides them; other values change nothing.
  void toggleVideoVisible(int state);
  // 1 lets the scan line travel with the strip row, 0 puts it back on the chosen scan row;
  // other values change nothing.
  void toggleMoveScanLine(int state);
  // Opens the camera's settings dialog.
  void cameraSetting();
  // 1 starts recording every strip row into one long PNG, 0 stops and finishes it; others
  // nothing. Until a camera is open the status line keeps saying why there is none.
  void toggleRecording(int state);
  // Reports the recordings finished since the last call (shutter, status, error lines) and
  // stops a recording that failed or ran out of room. Called at every update.
  void finishRecordings();
  // Fixes the scan row at row, clamped to the camera frame; the marker follows at once
  // unless the travelling line is on (it takes the row when switched off). remember: the
  // status line says "Scan row N" and the row is stored for the next start.
  void setScanRow(int row, bool remember = true);
  // As setScanRow, for the scan column of a column slit ("Scan column N", stored as such).
  void setScanColumn(int column, bool remember = true);
  // Lays the slit along rows or columns, width lines thick (1 to 64). A new direction
  // starts a new strip of its own size, black, and finishes a recording; a new width takes
  // effect with the next frame.
  void setSlit(SlitDirection direction, int width);
  // Stores the slit's direction and width for the next start.
  void rememberSlit();
  // The slit as the status line says it: "Row 240", "Column 320, width 4".
  std::string slitText() const;
  // The strip lines one wrap takes: its height for a row slit, its width for a column slit.
  int stripLength() const;
  // Before setup(): the frame size the camera is asked for (640 x 480 unless set).
  void setCameraSize(FrameSize size);
  // The preview's size on screen: 160 wide, as tall as the camera frame's shape makes it
  // (160 x 120 for 640 x 480).
  int previewWidth() const;
  int previewHeight() const;

  // The millisecond count a snapshot is named after: the kit's wall clock (mod 2^32).
  std::function<unsigned int()> snapshotClock = ofGetSystemTime;

  ofImage stripImage;
  ofImage previewImage;
  ofVideoGrabber grabber;

  bool bMoveScanLine;
  bool bAutoSave;
  bool bVideoVisible;
  float scanLineY;
  // The camera row sampled while the scan line does not travel: the middle unless chosen.
  int scanRow;
  // The strip line (row, or column for a column slit) the newest frame was written to.
  int rowIndex;
  SlitDirection slitDirection = SlitDirection::Row;
  // Camera lines each frame gives, and strip lines the strip advances by.
  int slitWidth = 1;
  // The camera column sampled by a column slit while the line does not travel.
  int scanColumn = 0;
  float scanLineX = 0.0f;
  int camWidth;
  int camHeight;
  int stripWidth;
  int stripHeight;
  std::unique_ptr<unsigned char[]> stripPixels;
  // Encodes and writes snapshots off the frame tick, in the order they were taken; one
  // with another saver may take its place while none is pending.
  std::unique_ptr<SnapshotWriter> snapshotWriter = std::make_unique<SnapshotWriter>();
  // Every strip row while switched on, into strip_<ms>_long.png.
  StripRecorder recorder;
  bool bRecording = false;

private:
  // The slit as it lies now, on the frames the camera gives; slitAlong lies it the other way.
  Slit slit() const;
  Slit slitAlong(SlitDirection direction) const;
  bool columnSlit() const { return slitDirection == SlitDirection::Column; }
  // The line chosen along direction (scanRow or scanColumn), the position the slit samples
  // from (scanLineY or scanLineX, which travels), and whether the line was chosen.
  int& scanLine(SlitDirection direction);
  float& scanLinePosition(SlitDirection direction);
  bool& scanLineChosen(SlitDirection direction);
  // The camera line shown at view point (x, y) of the preview.
  int scanLineAtPreview(int x, int y) const;
  void layOutStrip();
  // Takes the grabber's frame size when it opened a camera at another one: the old strip
  // auto-saved, a recording ended, a new, black strip of the matching size, the scan lines
  // kept inside the frame (those never chosen at its middle).
  void followCameraSize();
  // The scan row and column stored by an earlier run, checked against the frame now known;
  // a line chosen in this run stays.
  void readStoredScanLines();
  // Places the line inside the frame; the sampled position follows unless it travels.
  void placeScanLine(SlitDirection direction, int line);
  // Places the line and marks it as chosen: from then on a new frame size keeps it.
  void chooseScanLine(SlitDirection direction, int line);
  void setScanLine(SlitDirection direction, int line, bool remember);
  // Says "Scan row N" ("Scan column N") in the status line for the line now chosen.
  void showScanLine(SlitDirection direction);
  // Chooses the line and stores it once the keys rest (storeScanLineOnceKeysRest).
  void moveScanLineByKey(int line);
  void storeScanLineOnceKeysRest();
  // Stores the scan row or column, whichever the slit uses, or the one along direction.
  void storeScanLine();
  void storeScanLine(SlitDirection direction);
  bool previewContains(int x, int y) const;
  void initStripToBlack();
  // The slit's camera lines of the new frame into the strip, its texture and the recording.
  void copyScanLines();
  void recordLines(LineSpan lines);
  // True when the lines copied now join the recording.
  bool recordsThisFrame() const;
  void refreshPreview();
  bool watchDiskSpace(bool atWrap);
  void stopRecording(bool keepRows);
  void showRecordingProgress();

  // The snapshot folder's free space: auto-save pauses and a recording stops when it is low.
  FreeSpaceWatch diskSpace;
  bool bAutoSavePaused = false;
  bool bDiskWasLow = false;
  std::chrono::steady_clock::time_point recordingShownAt;

  // The scan row and column were chosen (stored, clicked, keyed, given); unchosen ones
  // follow the frame's middle.
  bool bScanRowChosen = false;
  bool bScanColumnChosen = false;
  // The stored scan lines wait for a camera to open: its frame decides which are lines.
  bool bStoredScanLinesUnread = false;
  // Why the program ended the recording last, until its picture is reported.
  std::string recordingEndNote;

  // A left press on the preview moves the scan line until the button is let go.
  bool bDraggingScanLine = false;
  // A line the keys moved is stored once they rest, not at every press.
  bool bScanLineUnstored = false;
  std::chrono::steady_clock::time_point scanLineKeyAt;
  // update() calls so far.
  long long updates = 0;
  // The frame size setup() asks the camera for.
  FrameSize askedSize{WindowGeometry::kCameraWidth, WindowGeometry::kCameraHeight};
};

// The strip has been initialised to black since the last setup().
extern bool bInited;
// The shutter sound.
extern ofSoundPlayer sBeep;
// Where the shutter sound is read from; MARBEL_ROWDRIFT_SHUTTER overrides it.
const char* shutterSoundPath();
