#include "ofAppRunner.h"

#include <cstdio>
#include <cstdlib>

#include "AtomicFileWriter.h"
#include "RecordingFinisher.h"
#include "RunStatistics.h"
#include "SnapshotWriter.h"
#include "VideoRecorder.h"
#include "camerasettings/SettingsFile.h"
#include "ofEvents.h"
#include "ofLog.h"
#include "ofPixels.h"
#include "ofSoundPlayer.h"
#include "ofSoundStream.h"
#include "ofUtils.h"
#include "ofVideoGrabber.h"

ofBaseApp* OFSAptr = nullptr;
ofAppBaseWindow* window = nullptr;

namespace {

// The exit handler runs from atexit, so a static object made after it is registered is
// destroyed before it runs. The kit's own process-wide objects are never destroyed; the
// shared state a library keeps in static objects, and that the handler reaches, is made
// here, before the handler is registered.
void makeLibraryStateForTheExitHandler() {
  // The application may store its preferences as it exits.
  SettingsFile::prepareForStoresAtExit();
}

}  // namespace

void ofSetupOpenGL(ofAppBaseWindow* windowPtr, int w, int h, int screenMode) {
  window = windowPtr;
  window->setupOpenGL(w, h, screenMode);
}

void ofSetAppPtr(ofBaseApp* app) {
  OFSAptr = app;
  if (OFSAptr != nullptr) {
    OFSAptr->mouseX = 0;
    OFSAptr->mouseY = 0;
  }
}

void ofRunApp(ofBaseApp* app) {
  ofSetAppPtr(app);
  ofSetDataPathRoot("data/");
  // The data folder beside the executable when there is one that can be written (the
  // build makes one); otherwise, as for an installed program, the user's pictures folder.
  const std::string snapshotFolder =
      ofUseWritableDataFolder(ofUserPicturesFolder(), "Marbel Rowdrift");
  if (!snapshotFolder.empty()) std::printf("snapshots go to %s\n", snapshotFolder.c_str());
  // Snapshots cut short by a killed run leave hidden temporaries; the new run clears them.
  // Recordings a killed run left behind are claimed now and finished in the background (a
  // long one takes a while); the engine reports each as it is done.
  if (ofDataPathRootIsKnown()) {
    const std::string folder = ofDataFolder();
    AtomicFileWriter::removeStaleTemporaries(folder);
    RecordingFinisher::recoverOrphans(folder);
  }
  makeLibraryStateForTheExitHandler();
  atexit(ofExitCallback);
  window->initializeWindow();
  ofSeedRandom();
  ofResetElapsedTimeCounter();
  window->runAppViaInfiniteLoop(OFSAptr);
}

ofBaseApp* ofGetAppPtr() { return OFSAptr; }

void ofSetFrameRate(int targetRate) { window->setFrameRate(static_cast<float>(targetRate)); }

int ofGetWidth() { return static_cast<int>(window->getWindowSize().x); }

int ofGetHeight() { return static_cast<int>(window->getWindowSize().y); }

void ofExitCallback() {
  ofLog(OF_LOG_NOTICE, "ofExitCallback: closing the media libraries");
  // Every snapshot asked for is on disk before anything closes.
  SnapshotWriter::finishAll();
  // A recording still running ends here too: its rows become their PNG.
  RecordingFinisher::finishAll();
  // So does a video: the encoder drains the frames it holds and the file is closed.
  VideoRecorder::finishAll();
  ofSoundPlayer::closeRtAudio();
  ofSoundStreamClose();
  ofVideoGrabber::closeGStreamer();
  ofCloseFreeImage();
  if (OFSAptr != nullptr) OFSAptr->exit();
  ofNotifyEvent(ofEvents.exit, voidEventArgs);
  if (OFSAptr != nullptr) delete OFSAptr;
  RunStatistics::writeIfRequested();
  ofLog(OF_LOG_NOTICE, "ofExitCallback: done");
}
