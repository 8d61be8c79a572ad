/*
 * Starts an application on the adaptor, after leaving the destructor a hook that clears the
 * adaptor's pointers.
 */
#include "AppGlobals.h"
#include "ofAppCocoaWindow.h"

void AppGlobals::startOnAdaptor(ofAppCocoaWindow& adaptor, ofBaseApp* app) {
  clearAdaptor = [] {
    ofWindowPtr = nullptr;
    OFSAptrForCocoa = nullptr;
  };
  adaptor.startApp(app);
}
