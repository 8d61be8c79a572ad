#include "CapturePolicy.h"

#include <cstdio>
#include <filesystem>

#include "ControlPanel.h"
#include "RecordingFinisher.h"
#include "ofGraphics.h"
#include "ofLog.h"
#include "ofStatusLine.h"

namespace {

// How often the status line shows a recording's progress.
const auto kRecordingStatusEvery = std::chrono::milliseconds(250);

}  // namespace

void CapturePolicy::takeSnapshot(ofImage& strip) {
  ofSetColor(255, 255, 255);
  std::printf("take capture");
  std::fflush(stdout);
  const unsigned int now = snapshotClock();
  char name[32];
  std::snprintf(name, sizeof(name), "snapshot_%lu.png", static_cast<unsigned long>(now));
  lastSnapshotAsked.clear();
  if (strip.getPixels() == nullptr) {
    // Nothing to write; saying so now keeps the line beside its "take capture".
    ofLog(OF_LOG_ERROR, "error saving image - pixels aren't allocated");
    return;
  }
  // The picture and the name are those of this moment: the strip is copied here, and
  // encoded and written on the writer's thread.
  snapshotWriter->save(name, strip.getPixels(), strip.width, strip.height, strip.type);
  lastSnapshotAsked = name;
}

void CapturePolicy::autoSave(ofImage& strip) {
  if (watchDiskSpace(true)) takeSnapshot(strip);
}

void CapturePolicy::finishSnapshots() {
  for (const SnapshotWriter::Result& result : snapshotWriter->takeFinished()) {
    if (!result.logLines.empty()) {
      std::fputs(result.logLines.c_str(), stdout);
      std::fflush(stdout);
    }
    // A shutter sound for a picture that was not written would report a failure as success.
    if (result.ok) shutter.play();
    ofSetStatusText(result.ok
                        ? "Saved " + std::filesystem::path(result.writtenPath).filename().string()
                        : "Snapshot failed: " + result.reason);
    if (snapshotFinished) snapshotFinished(result);
  }
}

void CapturePolicy::waitForSnapshots() {
  snapshotWriter->waitUntilIdle();
  finishSnapshots();
}

void CapturePolicy::toggleRecording(int state, bool cameraOpen) {
  if (state == 0 && bRecording) endRecording(false);
  if (state != 1 || bRecording) return;
  const std::string folder = ofDataFolder();
  std::string reason;
  // A column strip's long strip is made of its columns, time running left to right.
  const bool started = scan.columnSlit() ? recorder.startColumns(folder, scan.stripHeight, reason)
                                         : recorder.start(folder, scan.stripWidth, reason);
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
  if (cameraOpen) ofSetStatusText(recorder.progressText());
}

void CapturePolicy::stopRecording() {
  if (bRecording) endRecording(false);
}

bool CapturePolicy::stopRecordingForFrameSize(FrameSize next) {
  if (!bRecording) return false;
  if (recorder.lines() == 0) {
    recorder.stop();
    bRecording = false;
    return true;
  }
  endRecording(false);
  recordingEndNote = "the frame size changed to " + std::to_string(next.width) + " \u00d7 " +
                     std::to_string(next.height);
  ofSetStatusText("Recording ended: " + recordingEndNote);
  return false;
}

// The frame's lines as the scanner took them: a column strip records columns.
void CapturePolicy::takeLine(const unsigned char* first, size_t pixelStride) {
  if (scan.columnSlit()) {
    recorder.addColumn(first, pixelStride);
  } else {
    recorder.addRow(first);
  }
}

void CapturePolicy::endRecording(bool keepOnDisk) {
  if (keepOnDisk) {
    recorder.stopAndKeep();
  } else {
    recorder.stop();
  }
  bRecording = false;
  if (gui != nullptr) gui->showRecording(false);
}

void CapturePolicy::showRecordingProgress() {
  if (!bRecording) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - recordingShownAt < kRecordingStatusEvery) return;
  recordingShownAt = now;
  ofSetStatusText(recorder.progressText());
}

void CapturePolicy::finishRecordings() {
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
    // The picture is in place; its row file stays on disk, and is not finished again.
    if (!result.reason.empty()) {
      ofLog(OF_LOG_ERROR, "recording: %s: %s", result.lineFile.c_str(), result.reason.c_str());
    }
    shutter.play();
    // A recording the program ended by itself says why beside its picture's name.
    if (!result.recovered && !recordingEndNote.empty()) {
      ofSetStatusText(said + " \u00b7 recording ended: " + recordingEndNote);
      recordingEndNote.clear();
    } else {
      ofSetStatusText(said);
    }
  }
  // The lines on disk stay kept; the recording itself is over.
  if (bRecording && recorder.hasFailed()) endRecording(true);
  if (bRecording || bAutoSavePaused || RecordingFinisher::hasKept()) watchDiskSpace(false);
}

// Reads the snapshot folder's free space (at most once a second) and acts on it. Low space
// stops a recording (its lines kept on disk until there is room again) and, at a wrap, pauses
// auto-save: a snapshot on a nearly full disk could take the last room a recording or the
// system needs (a snapshot asked for by hand is still tried). Space coming back resumes
// auto-save and finishes the kept lines. True when an auto-save may go ahead.
bool CapturePolicy::watchDiskSpace(bool atWrap) {
  const std::string folder = ofDataFolder();
  const FreeSpaceWatch::Reading& space = diskSpace.check(folder);
  if (!space.known) return true;
  const std::string free = FreeSpaceWatch::sizeText(space.freeBytes);
  if (space.low) {
    bDiskWasLow = true;
    if (bRecording) {
      ofLog(OF_LOG_ERROR, "recording: %s: disk nearly full (%s free)", folder.c_str(),
            free.c_str());
      endRecording(true);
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
