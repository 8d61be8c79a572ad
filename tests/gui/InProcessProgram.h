#pragma once
// The program's own pieces started in this process, as the run sequence starts them,
// minus the never-returning main loop: adaptor, testApp on a test source, the real
// interface file with its view, controller and delegate.
#include <QApplication>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "AppGlobals.h"
#include "ApplicationMainLoop.h"
#include "BasicOpenGLView.h"
#include "ControlPanel.h"
#include "FrameGrab.h"
#include "TestSupport.h"
#include "ofAppCocoaWindow.h"
#include "ofVideoGrabber.h"
#include "testApp.h"

class InProcessProgram {
public:
  // Starts on source, with snapshots going to dataFolder; the interface file may be replaced.
  // beforeSetup, when given, prepares the application before its setup (a camera size).
  InProcessProgram(const std::string& source, const std::string& dataFolder,
                   const std::string& interface = defaultInterface(),
                   const std::function<void(testApp&)>& beforeSetup = {}) {
    ofVideoGrabber::setSourceOverride(source);
    app = new testApp();
    if (beforeSetup) beforeSetup(*app);
    globals = std::make_unique<AppGlobals>(&adaptor, app);
    adaptor.setUseFSAA(true);
    useDataFolder(dataFolder);
    CapturedStdout out;
    globals->startOnAdaptor(adaptor, app);
    root.reset(loadInterface(interface));
    printed = out.finish();
    if (root == nullptr) return;
    view = root->findChild<BasicOpenGLView*>();
    root->show();
    exposed = QTest::qWaitForWindowExposed(root.get());
  }
  ~InProcessProgram() {
    root.reset();
    gui = nullptr;
    globals.reset();
    delete app;
    ofVideoGrabber::setSourceOverride("");
  }
  static std::string defaultInterface() {
    return (std::filesystem::path(MR_PROGRAM).parent_path() / "marbel-rowdrift.ui").string();
  }

  ofAppCocoaWindow adaptor;
  std::unique_ptr<AppGlobals> globals;
  testApp* app = nullptr;
  std::unique_ptr<QWidget> root;
  BasicOpenGLView* view = nullptr;
  std::string printed;
  bool exposed = false;
};
