#include "ApplicationMainLoop.h"

#include <unistd.h>

#include <QAction>
#include <QDesktopServices>
#include <QUrl>
#include <QKeySequence>
#include <QMenu>
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "AppDelegate.h"
#include "AtomicFileWriter.h"
#include "BasicOpenGLView.h"
#include "CameraSettingsDialog.h"
#include "DestroyedWindowWatcher.h"
#include "InterfaceLoader.h"
#include "Presenter.h"
#include "OscRemote.h"
#include "ProgramOptions.h"
#include "RemoteCommands.h"
#include "RemoteControl.h"
#include "TerminationSignalWatcher.h"
#include "ofAppCocoaWindow.h"
#include "ofAppController.h"
#include "ofConstants.h"
#include "ofLog.h"
#include "ofStatusLine.h"
#include "ofUtils.h"

namespace {

const char* const kInterfaceFileName = "marbel-rowdrift.ui";
// Where an installed program's interface file sits, relative to its executable's folder
// (from the install layout, see CMakeLists.txt).
const char* const kInstalledInterfaceFolder = MR_INTERFACE_DIR_FROM_BIN;

// Beside the executable first (a build tree), then the installed data folder.
std::vector<std::string> interfaceFileCandidates() {
  // Not the data root: that may have moved to the pictures folder by now.
  const std::filesystem::path folder = ofGetExecutableFolder();
  return {(folder / kInterfaceFileName).string(),
          (folder / kInstalledInterfaceFolder / kInterfaceFileName).lexically_normal().string()};
}

QApplication* makeApplication() {
  // QApplication keeps referring to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "marbel-rowdrift";
  static char* argv[] = {name, nullptr};
  QApplication::setApplicationName(QStringLiteral("marbel-rowdrift"));
  // Never destroyed: the process ends from inside its event loop.
  return new QApplication(argc, argv);
}

// Shows the folder snapshots go to in the desktop's file manager.
void openSnapshotFolder() {
  const std::string folder = ofDataFolder();
  // A folder that holds no snapshot yet may not exist; the file manager needs it.
  AtomicFileWriter::makeFolders(folder);
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)))) {
    ofLog(OF_LOG_ERROR, "snapshot folder: cannot show %s: no file manager answered",
          folder.c_str());
    ofSetStatusText("Cannot show " + folder + ": no file manager answered");
  }
}

void wireView(QWidget* root) {
  auto* view = root->findChild<BasicOpenGLView*>();
  if (auto* fullscreen = root->findChild<QAction*>(QStringLiteral("actionFullscreen"))) {
    // F11 is the full-screen key of most desktop programs; Ctrl+F comes from the form.
    QList<QKeySequence> keys = fullscreen->shortcuts();
    keys.append(QKeySequence(Qt::Key_F11));
    fullscreen->setShortcuts(keys);
    QObject::connect(fullscreen, &QAction::triggered, view, &BasicOpenGLView::toggleFullscreen);
  }
  if (auto* openFolder = root->findChild<QAction*>(QStringLiteral("actionOpenSnapshotFolder")))
    QObject::connect(openFolder, &QAction::triggered, &openSnapshotFolder);
  // Quit ends the program as Escape does.
  if (auto* quit = root->findChild<QAction*>(QStringLiteral("actionQuit")))
    QObject::connect(quit, &QAction::triggered, [] { ofWindowPtr->keyPressed(OF_KEY_ESC); });
  new Presenter(root->findChild<QMenu*>(QStringLiteral("menuPresent")), view, root);
  view->setMenuItems(root->findChild<QAction*>(QStringLiteral("info")),
                     root->findChild<QAction*>(QStringLiteral("animate")));
  view->awakeFromNib();
  view->setFocus();
}

// Whether keys sent to root now reach it: Qt has taken in the focus the window system gave.
bool hasKeyboard(QWidget* root) {
  const QWidget* focused = QApplication::focusWidget();
  return root->isActiveWindow() && QGuiApplication::focusWindow() == root->windowHandle() &&
         focused != nullptr && focused->window() == root;
}

// The descriptor MARBEL_ROWDRIFT_READY_FD names, or -1 (with one error line when it is set
// to something else).
int readyDescriptor() {
  const char* value = std::getenv("MARBEL_ROWDRIFT_READY_FD");
  if (value == nullptr || *value == '\0') return -1;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(value, &end, 10);
  if (*end != '\0' || errno != 0 || fd < 0 || fd > INT_MAX) {
    ofLog(OF_LOG_ERROR, "ready signal: MARBEL_ROWDRIFT_READY_FD=%s: not a descriptor", value);
    return -1;
  }
  return static_cast<int>(fd);
}

// With MARBEL_ROWDRIFT_READY_FD set, a line goes to that descriptor once root has the
// keyboard, so that whoever drives the program with keys knows when they will not be lost:
// the window system moves the focus before Qt has taken it in. Unset, nothing is watched.
void announceKeyboardWhenReady(QWidget* root) {
  const int fd = readyDescriptor();
  if (fd < 0) return;
  auto* watch = new QObject(root);
  auto announced = std::make_shared<bool>(false);
  QObject::connect(qApp, &QGuiApplication::focusWindowChanged, watch, [=] {
    // Looked at once the focus change has been handled whole: active window, focus widget.
    QTimer::singleShot(0, watch, [=] {
      if (*announced || !hasKeyboard(root)) return;
      *announced = true;
      static const char kLine[] = "keyboard\n";
      if (::write(fd, kLine, sizeof kLine - 1) != static_cast<ssize_t>(sizeof kLine - 1))
        ofLog(OF_LOG_ERROR, "ready signal: descriptor %d: %s", fd, std::strerror(errno));
      ::close(fd);
      watch->deleteLater();
    });
  });
}

}  // namespace

std::string interfaceFilePath() {
  const std::vector<std::string> candidates = interfaceFileCandidates();
  std::error_code ec;
  for (const std::string& candidate : candidates)
    if (std::filesystem::exists(candidate, ec)) return candidate;
  ofLog(OF_LOG_ERROR, "interface: cannot open %s nor %s: No such file or directory",
        candidates[0].c_str(), candidates[1].c_str());
  return "";
}

QWidget* loadInterface(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    ofLog(OF_LOG_ERROR, "interface: cannot open %s: %s", path.c_str(),
          file.errorString().toUtf8().constData());
    return nullptr;
  }
  // The loader loads every Designer widget plugin under the library paths as it is made;
  // one brings in Qt Quick and QML (about 5 MB resident). The form holds stock widgets only.
  const QStringList libraryPaths = QCoreApplication::libraryPaths();
  QCoreApplication::setLibraryPaths({});
  InterfaceLoader loader;
  QCoreApplication::setLibraryPaths(libraryPaths);
  QWidget* root = loader.load(&file);
  if (root == nullptr || root->findChild<BasicOpenGLView*>() == nullptr) {
    const QString reason =
        root == nullptr ? loader.errorString() : QStringLiteral("no BasicOpenGLView in it");
    ofLog(OF_LOG_ERROR, "interface: cannot load %s: %s", path.c_str(),
          reason.isEmpty() ? "not a valid interface file" : reason.toUtf8().constData());
    delete root;
    return nullptr;
  }
  new ofAppController(root, path);
  new AppDelegate(root);
  wireView(root);
  return root;
}

void runApplicationMainLoop(const ProgramOptions& options) {
  QApplication* application = makeApplication();
  const std::string path = interfaceFilePath();
  QWidget* root = path.empty() ? nullptr : loadInterface(path);
  if (root == nullptr) std::exit(1);
  installCameraSettingsDialog();
  // SIGTERM, SIGINT, SIGHUP and SIGQUIT take the same road out as closing the window.
  auto* watcher = new TerminationSignalWatcher(application);
  QObject::connect(watcher, &TerminationSignalWatcher::terminationRequested, application,
                   &QCoreApplication::quit);
  // So does the window destroyed from outside; closing it would only address a dead window.
  auto* destroyedWatcher = new DestroyedWindowWatcher(root, application);
  QObject::connect(destroyedWatcher, &DestroyedWindowWatcher::windowDestroyed, application,
                   &QCoreApplication::quit);
  // A --present screen that is not there ends the run before any window shows.
  QScreen* presentOn = nullptr;
  if (options.present) {
    std::string unusable;
    presentOn = Presenter::screenFor(QString::fromStdString(*options.present), unusable);
    if (presentOn == nullptr) {
      std::fprintf(stderr, "marbel-rowdrift: %s\n%s", unusable.c_str(),
                   ProgramOptions::tryHelp().c_str());
      std::exit(2);
    }
  }
  announceKeyboardWhenReady(root);
  root->show();
  if (auto* controller = root->findChild<ofAppController*>())
    controller->applyStartOptions(options);
  if (presentOn != nullptr) root->findChild<Presenter*>()->presentOn(presentOn);
  // After the start options: the first status a remote page reads, and the first OSC
  // answer, show them.
  if (options.remote) RemoteControl::start(*options.remote, root);
  if (options.osc) {
    if (RemoteCommands* commands = RemoteCommands::forWindow(root))
      startOscRemote(*options.osc, options.oscAllow, *commands, root);
  }
  std::exit(application->exec());
}
