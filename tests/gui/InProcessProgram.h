#pragma once
// The program's own pieces started in this process, as the run sequence starts them,
// minus the never-returning main loop: adaptor, testApp on a test source, the real
// interface file with its view, controller and delegate.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ApplicationMainLoop.h"
#include "BasicOpenGLView.h"
#include "ControlPanel.h"
#include "TestSupport.h"
#include "ofAppCocoaWindow.h"
#include "ofAppRunner.h"
#include "ofUtils.h"
#include "ofVideoGrabber.h"
#include "testApp.h"

class InProcessProgram {
public:
  // Starts on source, with snapshots going to dataFolder; the interface file and the
  // view's surface format may be replaced.
  InProcessProgram(const std::string& source, const std::string& dataFolder,
                   const std::string& interface = defaultInterface(),
                   const std::optional<QSurfaceFormat>& viewFormat = std::nullopt) {
    ofVideoGrabber::setSourceOverride(source);
    app = new testApp();
    ofSetupOpenGL(&adaptor, 680, 820, 0);
    adaptor.setUseFSAA(true);
    OFSAptr = app;
    std::string climb;
    for (int i = 0; i < 40; ++i) climb += "../";
    ofSetDataPathRoot(climb + dataFolder.substr(1) + "/");
    ofWindowPtr = &adaptor;
    OFSAptrForCocoa = app;
    CapturedStdout out;
    app->setup();
    root.reset(loadInterface(interface, viewFormat));
    printed = out.finish();
    if (root == nullptr) return;
    view = root->findChild<BasicOpenGLView*>();
    root->show();
    exposed = QTest::qWaitForWindowExposed(root.get());
  }
  ~InProcessProgram() {
    root.reset();
    gui = nullptr;
    OFSAptr = nullptr;
    OFSAptrForCocoa = nullptr;
    delete app;
    ofVideoGrabber::setSourceOverride("");
  }
  static std::string defaultInterface() {
    return (std::filesystem::path(MR_PROGRAM).parent_path() / "marbel-rowdrift.ui").string();
  }
  // Runs the event loop until done() holds or the time-out passes.
  static bool runUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
      if (done()) return true;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
  }
  static void runFor(int ms) {
    runUntil([] { return false; }, ms);
  }

  ofAppCocoaWindow adaptor;
  testApp* app = nullptr;
  std::unique_ptr<QWidget> root;
  BasicOpenGLView* view = nullptr;
  std::string printed;
  bool exposed = false;
};
