#include <cstdio>
#include <cstdlib>
#include <string>

#include "ApplicationMainLoop.h"
#include "DisplayCheck.h"
#include "ProgramOptions.h"
#include "RenderCommand.h"
#include "WindowGeometry.h"
#include "ofAppCocoaWindow.h"
#include "ofAppRunner.h"
#include "ofConstants.h"
#include "ofVideoGrabber.h"
#include "testApp.h"

namespace {

// A command line that cannot be used: its one message and where to read more, status 2.
int refuse(const std::string& error) {
  std::fprintf(stderr, "marbel-rowdrift: %s\n%s", error.c_str(), ProgramOptions::tryHelp().c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Lines reach a pipe as they are printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  ProgramOptions options;
  std::string error;
  if (!options.parse(argc, argv, error)) return refuse(error);
  if (options.showHelp) {
    std::fputs(ProgramOptions::usage().c_str(), stdout);
    return 0;
  }
  if (options.showVersion) {
    std::fputs(ProgramOptions::version().c_str(), stdout);
    return 0;
  }
  // A render needs no display, no window and no sound.
  if (!options.render.empty()) return RenderCommand(options).run();
  // Before the camera and the sound are opened: without a display nothing else can work.
  std::string noDisplay;
  if (!displayAvailable(noDisplay)) {
    std::printf("OF_ERROR: marbel-rowdrift: no display: %s\n", noDisplay.c_str());
    return 1;
  }
  // Resolved now: the working directory moves to the executable's folder at start.
  ofVideoGrabber::setSourceOverride(resolveSource(options.source));

  ofAppCocoaWindow cocoaWindow;
  cocoaWindow.setUseFSAA(true);
  ofSetupOpenGL(&cocoaWindow, WindowGeometry::kWindowWidth, WindowGeometry::kWindowHeight,
                OF_WINDOW);
  auto* app = new testApp();
  // options lives on: the main loop never returns here. It starts once the application's
  // setup opened the camera, at its own size unless --size fixed it: --scan-row must be a row
  // (and --scan-column a column) of that frame (of the frame asked for while no camera is open),
  // checked before the window opens.
  cocoaWindow.setMainLoop([&options, app] {
    std::string unfit;
    if (!options.scanRowFits(app->camHeight, unfit) ||
        !options.scanColumnFits(app->camWidth, unfit)) {
      std::exit(refuse(unfit));
    }
    runApplicationMainLoop(options);
  });
  if (options.size) {
    app->setCameraSize(*options.size);
    // The size holds for this run: a camera's stored size does not replace it.
    app->grabber.setSizeFixed(true);
  }
  if (options.lineTimes) app->writeLineTimesFiles(true);
  ofRunApp(app);
  return 0;
}
