/*
 * Sets the kit's window and application pointers for a test and clears them again, together with
 * the adaptor's if it was started, and points the data root at an absolute folder.
 */
#include "AppGlobals.h"

#include "ofAppRunner.h"
#include "ofConstants.h"
#include "ofUtils.h"

AppGlobals::AppGlobals(ofAppBaseWindow* windowPtr, ofBaseApp* app, int w, int h) {
  if (windowPtr != nullptr) ofSetupOpenGL(windowPtr, w, h, OF_WINDOW);
  ofSetAppPtr(app);
}

AppGlobals::~AppGlobals() {
  ofSetAppPtr(nullptr);
  window = nullptr;
  if (clearAdaptor != nullptr) clearAdaptor();
}

void useDataFolder(const std::string& absoluteFolder) {
  std::string climb;
  // Climbing past / stays at /, so more steps than the executable's folder is deep do no harm.
  for (int i = 0; i < 40; ++i) climb += "../";
  std::string folder = absoluteFolder.substr(absoluteFolder.find_first_not_of('/'));
  if (!folder.empty() && folder.back() != '/') folder += '/';
  ofSetDataPathRoot(climb + folder);
}
