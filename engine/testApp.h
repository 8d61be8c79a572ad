#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CapturePolicy.h"
#include "ScanInput.h"
#include "ScanState.h"
#include "Slit.h"
#include "SnapshotWriter.h"
#include "StripRecorder.h"
#include "StripScanner.h"
#include "WindowGeometry.h"
#include "ofBaseApp.h"
#include "ofImage.h"
#include "ofSoundPlayer.h"
#include "ofVideoGrabber.h"

// The strip has been initialised to black since the last setup().
extern bool bInited;
// The shutter sound.
extern ofSoundPlayer sBeep;
// Where the shutter sound is read from; MARBEL_ROWDRIFT_SHUTTER overrides it.
const char* shutterSoundPath();

// The live program's application: the camera's frames through the strip scanner into the
// strip on screen, under the preview and its marker, and the operator's commands. The scan
// state is its own public part (ScanState), read and set by its callers as members of its
// own; the operator's input (ScanInput) and the snapshots and recordings (CapturePolicy)
// are parts it forwards to.
class testApp : public ofBaseApp, public ScanState {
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

  // Names a PNG snapshot of the strip as it is now: the strip is copied at once, and encoded
  // and written on a worker thread; the shutter sound plays once the file is in place (see
  // finishSnapshots).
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
  // 1 lets the scan line travel with the strip line, 0 puts it back on the chosen scan
  // line; other values change nothing.
  void toggleMoveScanLine(int state);
  // Opens the camera's settings dialog.
  void cameraSetting();
  // 1 starts recording every strip line into one long PNG, 0 stops and finishes it; others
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

  ofImage stripImage;
  ofImage previewImage;
  ofVideoGrabber grabber;

  bool bAutoSave;
  bool bVideoVisible;

private:
  // The snapshots, the long strip and the disk they go to.
  CapturePolicy capture{*this, sBeep};

public:
  // The capture part's snapshot clock and writer, recorder and recording switch, under the
  // names callers set and read (CapturePolicy.h says what each is).
  std::function<unsigned int()>& snapshotClock = capture.snapshotClock;
  std::unique_ptr<SnapshotWriter>& snapshotWriter = capture.snapshotWriter;
  StripRecorder& recorder = capture.recorder;
  bool& bRecording = capture.bRecording;
  std::function<void(const SnapshotWriter::Result&)>& snapshotFinished = capture.snapshotFinished;
  const std::string& lastSnapshotAsked = capture.lastSnapshotAsked;
  // Whether low disk space holds auto-save back now.
  bool autoSavePaused() const { return capture.autoSavePaused(); }
  // New camera frames scanned, and strip wraps, since setup().
  long long framesScanned() const { return frames; }
  long long wrapsSoFar() const { return wraps; }

private:
  // Allocates a black strip of the size laid out.
  void initStripToBlack();
  // The strip sized anew for the slit and the frame, from strip line 0, made black at the
  // next frame.
  void startNewStrip();
  // Takes the grabber's frame size when it opened a camera at another one: the old strip
  // auto-saved, a recording ended, a new, black strip of the matching size, the scan lines
  // kept inside the frame (those never chosen at its middle).
  void followCameraSize();
  // Loads the strip lines the scanner wrote into the strip's texture.
  void showStripLines(LineSpan lines);
  // True when the lines copied now join the recording.
  bool recordsThisFrame() const;
  void writeSlitLines();
  void refreshPreview();

  // Turns the camera's frames into strip lines.
  StripScanner scanner{*this};
  // The slit's lines of the newest frame in RGB, the only part of it converted for the strip.
  std::vector<unsigned char> slitBand;
  // The preview's picture as the grabber scaled it, while the preview is shown.
  std::vector<unsigned char> previewPixels;
  // The keys and the mouse on the preview, and the choices stored for the next start.
  ScanInput input{*this};
  // update() calls so far.
  long long updates = 0;
  long long frames = 0;
  long long wraps = 0;
  // The frame size setup() asks the camera for.
  FrameSize askedSize{WindowGeometry::kCameraWidth, WindowGeometry::kCameraHeight};
};
