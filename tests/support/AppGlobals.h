#pragma once
#include <string>

class ofAppBaseWindow;
class ofAppCocoaWindow;
class ofBaseApp;

// The kit's globals (window, OFSAptr) and the adaptor's (ofWindowPtr, OFSAptrForCocoa) set
// through the runner's and the adaptor's own calls, as a run sets them, without the
// never-returning main loop. All four are cleared when the object dies.
class AppGlobals {
public:
  // ofSetupOpenGL(window, w, h, windowed) unless window is null, then the runner's record of app.
  explicit AppGlobals(ofAppBaseWindow* window, ofBaseApp* app = nullptr, int w = 680, int h = 820);
  ~AppGlobals();
  AppGlobals(const AppGlobals&) = delete;
  AppGlobals& operator=(const AppGlobals&) = delete;

  // The adaptor's start: records it and app for the view and input, runs app's setup.
  // Defined with the GUI test support, which links the host.
  void startOnAdaptor(ofAppCocoaWindow& adaptor, ofBaseApp* app);

private:
  // Set by startOnAdaptor, so that this file needs nothing of the host.
  void (*clearAdaptor)() = nullptr;
};

// Points the data root at an absolute folder. The root is taken relative to the
// executable's folder, so the path climbs to / first.
void useDataFolder(const std::string& absoluteFolder);
