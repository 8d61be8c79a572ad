#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "FrameSize.h"
#include "FreeSpaceWatch.h"
#include "ScanState.h"
#include "SnapshotWriter.h"
#include "StripRecorder.h"
#include "StripScanner.h"
#include "ofImage.h"
#include "ofSoundPlayer.h"
#include "ofUtils.h"

// What leaves the strip for the disk, and when: snapshots (asked for, or auto-saved at a
// wrap), the long strip recorded line by line, and the snapshot folder's free space, which
// pauses auto-save and stops a recording when it runs low. Results come back at later
// ticks: the shutter sound, the status line and error lines. It reads the slit and the
// strip's size from the ScanState it is given and is handed the strip image it saves.
class CapturePolicy : private StripScanner::LineSink {
public:
  CapturePolicy(const ScanState& scan, ofSoundPlayer& shutter) : scan(scan), shutter(shutter) {}

  // Names a PNG snapshot of strip as it is now and hands a copy to the writer thread.
  void takeSnapshot(ofImage& strip);
  // A snapshot as auto-save takes it: none while the disk is nearly full (auto-save pauses
  // and says so once, and resumes when there is room again).
  void autoSave(ofImage& strip);
  // Reports the snapshots written since the last call: the shutter for each file in
  // place, the error line for each failure.
  void finishSnapshots();
  // Blocks until every snapshot asked for is written, then reports them.
  void waitForSnapshots();
  // Whether low disk space holds auto-save back now.
  bool autoSavePaused() const { return bAutoSavePaused; }

  // 1 starts recording every strip line into one long PNG, 0 stops and finishes it; others
  // nothing. cameraOpen false: the status line keeps saying why there is no camera.
  void toggleRecording(int state, bool cameraOpen);
  // Stops a recording that is running and has it finished.
  void stopRecording();
  // The frame size changes to next: a recording holding lines of the old size ends, and
  // says why. True when it held nothing yet (switched on before the camera came): it is
  // stopped, to be started again once the strip has the new size.
  bool stopRecordingForFrameSize(FrameSize next);
  // Where the scanner hands a frame's lines while a recording runs; null while none does.
  StripScanner::LineSink* recordingSink() { return bRecording ? this : nullptr; }
  // Shows the recording's length in the status line, a few times a second.
  void showRecordingProgress();
  // Reports the recordings finished since the last call (shutter, status, error lines),
  // stops a recording that failed and watches the disk while there is something to watch.
  void finishRecordings();

  // The millisecond count a snapshot is named after: the kit's wall clock (mod 2^32).
  std::function<unsigned int()> snapshotClock = ofGetSystemTime;
  // Encodes and writes snapshots off the frame tick, in the order they were taken; one
  // with another saver may take its place while none is pending.
  std::unique_ptr<SnapshotWriter> snapshotWriter = std::make_unique<SnapshotWriter>();
  // Told of every snapshot finished, once it has been reported; may be empty.
  std::function<void(const SnapshotWriter::Result&)> snapshotFinished;
  // The name the last snapshot asked for was queued under; empty when it queued nothing
  // (the strip held no picture yet).
  std::string lastSnapshotAsked;
  // Every strip line while switched on, into strip_<ms>_long.png.
  StripRecorder recorder;
  bool bRecording = false;

private:
  // One camera line of the slit into the recording.
  void takeLine(const unsigned char* first, size_t pixelStride) override;
  bool watchDiskSpace(bool atWrap);
  // Stops the recording: its lines finished into their picture, or kept on disk for later.
  void endRecording(bool keepOnDisk);

  const ScanState& scan;
  ofSoundPlayer& shutter;
  // The snapshot folder's free space: auto-save pauses and a recording stops when it is low.
  FreeSpaceWatch diskSpace;
  bool bAutoSavePaused = false;
  bool bDiskWasLow = false;
  std::chrono::steady_clock::time_point recordingShownAt;
  // Why the program ended the recording last, until its picture is reported.
  std::string recordingEndNote;
};
