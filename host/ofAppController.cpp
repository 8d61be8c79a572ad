#include "ofAppController.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

#include "CameraMenu.h"
#include "LabelElider.h"
#include "ProgramOptions.h"
#include "WindowGeometry.h"
#include "ofAppCocoaWindow.h"
#include "ofAppRunner.h"
#include "ofLog.h"
#include "ofStatusLine.h"
#include "testApp.h"

namespace {

// The row read-out changes with every frame: plain text in a box of a fixed size (room for
// five digits), so that a new number is only repainted, never laid out again with the whole
// panel and the view beside it.
void keepReadOutStill(QLabel* label) {
  label->setTextFormat(Qt::PlainText);
  QSize size = label->sizeHint();
  const int digits = label->fontMetrics().horizontalAdvance(QStringLiteral("00000"));
  size.setWidth(std::max(size.width(), digits + 2 * label->margin() + 2 * label->frameWidth()));
  label->setFixedSize(size);
}

// The panel's controls stand off the window's edges and the view as a dialog's do, by the
// style's margins for a window's layout.
void giveDialogMargins(QWidget* root) {
  auto* panel = root->findChild<QWidget*>(QStringLiteral("panel"));
  if (panel == nullptr || panel->layout() == nullptr) return;
  QStyleOption window;
  window.initFrom(panel);
  window.state |= QStyle::State_Window;
  const QStyle* style = panel->style();
  panel->layout()->setContentsMargins(style->pixelMetric(QStyle::PM_LayoutLeftMargin, &window),
                                      style->pixelMetric(QStyle::PM_LayoutTopMargin, &window),
                                      style->pixelMetric(QStyle::PM_LayoutRightMargin, &window),
                                      style->pixelMetric(QStyle::PM_LayoutBottomMargin, &window));
}

}  // namespace

ofAppController::ofAppController(QWidget* root, const std::string& path)
    : QObject(root),
      panelRoot(root),
      app(dynamic_cast<testApp*>(ofGetAppPtr())),
      interfacePath(path) {
  giveDialogMargins(root);
  posxTest = find<QLabel>(root, "posxTest");
  if (posxTest != nullptr) keepReadOutStill(posxTest);
  connectStatusLine(root);
  connectButton(root, "takeCapture", "actionTakeCapture", &ofAppController::takeCapture);
  connectButton(root, "cameraSetting", "actionCameraSetting", &ofAppController::cameraSetting);
  connectSwitch(root, "toggleAutoSave", "actionAutoSave", &ofAppController::toggleAutoSave);
  connectSwitch(root, "toggleVideoVisible", "actionVideoVisible",
                &ofAppController::toggleVideoVisible);
  connectSwitch(root, "toggleMoveScanLine", "actionMoveScanLine",
                &ofAppController::toggleMoveScanLine);
  connectSwitch(root, "toggleRecording", "actionRecord", &ofAppController::toggleRecording);
  recordingSwitch = root->findChild<QCheckBox*>(QStringLiteral("toggleRecording"));
  if (auto* middle = find<QAction>(root, "actionScanLineMiddle"))
    connect(middle, &QAction::triggered, this, &ofAppController::scanLineToMiddle);
  connectSlitMenu(root);
  if (auto* cameras = find<QMenu>(root, "menuCamera"); cameras != nullptr && app != nullptr) {
    new CameraMenu(cameras, &app->grabber);
  }
  gui = this;
}

ofAppController::~ofAppController() {
  // The newest controller is gui and holds the listener; an older one leaves both alone.
  if (gui == this) {
    gui = nullptr;
    ofSetStatusListener(nullptr);
  }
}

// The status may have been set before the window existed (the camera opens first).
void ofAppController::connectStatusLine(QWidget* root) {
  statusLine = find<QLabel>(root, "statusLine");
  if (statusLine == nullptr) {
    ofSetStatusListener(nullptr);
    return;
  }
  // A text wider than the panel is cut in the middle; the tip holds it whole.
  auto* elider = new LabelElider(statusLine);
  elider->setText(QString::fromStdString(ofGetStatusText()));
  ofSetStatusListener([shown = QPointer<LabelElider>(elider)](const std::string& text) {
    if (shown != nullptr) shown->setText(QString::fromStdString(text));
  });
}

template <class T>
T* ofAppController::find(QWidget* root, const char* name) {
  T* object = root->findChild<T*>(QString::fromLatin1(name));
  if (object == nullptr) {
    ofLog(OF_LOG_ERROR, "interface: %s holds no %s named '%s'; that control is missing",
          interfacePath.c_str(), T::staticMetaObject.className(), name);
  }
  return object;
}

void ofAppController::connectButton(QWidget* root, const char* name, const char* menuItem,
                                    void (ofAppController::*slot)()) {
  if (auto* button = find<QAbstractButton>(root, name))
    connect(button, &QAbstractButton::clicked, this, slot);
  if (auto* action = find<QAction>(root, menuItem))
    connect(action, &QAction::triggered, this, slot);
}

// The check box is the one source of the switch's value; its menu item mirrors it.
void ofAppController::connectSwitch(QWidget* root, const char* name, const char* menuItem,
                                    void (ofAppController::*slot)(int)) {
  QCheckBox* box = find<QCheckBox>(root, name);
  QAction* action = find<QAction>(root, menuItem);
  if (box != nullptr) {
    connect(box, &QCheckBox::stateChanged, this,
            [this, slot](int state) { (this->*slot)(switchValue(state)); });
  }
  if (box != nullptr && action != nullptr) {
    connect(box, &QCheckBox::stateChanged, action, [action](int state) {
      if (state == Qt::PartiallyChecked) return;
      const QSignalBlocker blocker(action);
      action->setChecked(state == Qt::Checked);
    });
    connect(action, &QAction::triggered, box, [box](bool checked) { box->setChecked(checked); });
  } else if (action != nullptr) {
    connect(action, &QAction::triggered, this,
            [this, slot](bool checked) { (this->*slot)(checked ? 1 : 0); });
  }
}

int ofAppController::switchValue(int checkState) {
  if (checkState == Qt::Checked) return 1;
  if (checkState == Qt::Unchecked) return 0;
  return -1;
}

void ofAppController::applyStartOptions(const ProgramOptions& options) {
  if (options.autoSave) tick("toggleAutoSave");
  if (options.preview) tick("toggleVideoVisible");
  if (options.travelling) tick("toggleMoveScanLine");
  if (options.scanRow && app != nullptr) app->setScanRow(*options.scanRow, false);
  if (options.scanColumn && app != nullptr) app->setScanColumn(*options.scanColumn, false);
  if (options.columnSlit) chooseColumnSlit(*options.columnSlit, false);
  if (options.slitWidth) chooseSlitWidth(*options.slitWidth, false);
  // After the slit: a new direction would finish a recording begun on the old one.
  if (options.record) tick("toggleRecording");
  if (options.fullscreen && ofWindowPtr != nullptr) ofWindowPtr->setFullscreen(true);
  sayUnusualSlit();
}

// A slit other than the usual row, one line thick, is said beside the camera in use; an
// error already shown stays as it is.
void ofAppController::sayUnusualSlit() {
  if (app == nullptr) return;
  if (app->slitDirection == SlitDirection::Row && app->slitWidth == 1) return;
  const std::string status = ofGetStatusText();
  if (status.rfind("Camera: ", 0) != 0) return;
  ofSetStatusText(status + " \u00b7 " + app->slitText());
}

void ofAppController::tick(const char* checkBoxName) {
  if (QCheckBox* box = find<QCheckBox>(panelRoot, checkBoxName)) box->setChecked(true);
}

void ofAppController::setPositionX(float value) {
  if (posxTest != nullptr) posxTest->setText(QString::number(static_cast<double>(value)));
}

// The panel drives a testApp; under any other application its commands do nothing.
void ofAppController::takeCapture() {
  if (app != nullptr) app->takeCapture();
}
void ofAppController::cameraSetting() {
  if (app != nullptr) app->cameraSetting();
}
void ofAppController::toggleAutoSave(int state) {
  if (app != nullptr) app->toggleAutoSave(state);
}
void ofAppController::toggleVideoVisible(int state) {
  if (app != nullptr) app->toggleVideoVisible(state);
}
void ofAppController::toggleMoveScanLine(int state) {
  if (app != nullptr) app->toggleMoveScanLine(state);
}
void ofAppController::toggleRecording(int state) {
  if (app != nullptr) app->toggleRecording(state);
}

// Unticking calls toggleRecording(0), which finds the recording already stopped.
void ofAppController::showRecording(bool on) {
  if (recordingSwitch != nullptr) recordingSwitch->setChecked(on);
}

void ofAppController::scanLineToMiddle() {
  if (app == nullptr) return;
  chooseScanLine(app->slitDirection == SlitDirection::Column ? app->camWidth / 2
                                                             : app->camHeight / 2);
}

void ofAppController::chooseScanLine(int line) {
  if (app == nullptr) return;
  if (app->slitDirection == SlitDirection::Column) {
    app->setScanColumn(line);
  } else {
    app->setScanRow(line);
  }
}

void ofAppController::setSwitch(Switch which, bool on) {
  struct Entry {
    Switch which;
    const char* box;
    void (ofAppController::*slot)(int);
  };
  static const Entry kSwitches[] = {
      {Switch::AutoSave, "toggleAutoSave", &ofAppController::toggleAutoSave},
      {Switch::Preview, "toggleVideoVisible", &ofAppController::toggleVideoVisible},
      {Switch::Travelling, "toggleMoveScanLine", &ofAppController::toggleMoveScanLine},
      {Switch::Recording, "toggleRecording", &ofAppController::toggleRecording}};
  for (const Entry& entry : kSwitches) {
    if (entry.which != which) continue;
    auto* box = panelRoot->findChild<QCheckBox*>(QString::fromLatin1(entry.box));
    if (box == nullptr) {
      (this->*entry.slot)(on ? 1 : 0);
    } else if (box->isChecked() != on) {
      box->setChecked(on);
    }
  }
}

// Row and Column exclude each other, and so do the widths; the menu shows the slit in use.
void ofAppController::connectSlitMenu(QWidget* root) {
  posxLabel = find<QLabel>(root, "posxLabel");
  slitRow = find<QAction>(root, "actionSlitRow");
  slitColumn = find<QAction>(root, "actionSlitColumn");
  if (slitRow == nullptr || slitColumn == nullptr) return;
  auto* group = new QActionGroup(this);
  group->addAction(slitRow);
  group->addAction(slitColumn);
  connect(slitRow, &QAction::triggered, this, [this] { chooseColumnSlit(false); });
  connect(slitColumn, &QAction::triggered, this, [this] { chooseColumnSlit(true); });
  // The widths are one choice too, shown as such.
  auto* widths = new QActionGroup(this);
  for (int width : {1, 2, 4, 8, 16}) {
    const std::string name = "actionSlitWidth" + std::to_string(width);
    QAction* item = find<QAction>(root, name.c_str());
    if (item == nullptr) continue;
    widths->addAction(item);
    slitWidths.emplace_back(item, width);
    connect(item, &QAction::triggered, this, [this, width] { chooseSlitWidth(width); });
  }
  showSlit();
}

// The menus show the slit the application starts with (remembered from an earlier run),
// and the window holds its strip.
void ofAppController::showSlit() {
  if (app == nullptr) return;
  const bool column = app->slitDirection == SlitDirection::Column;
  if (QAction* chosen = column ? slitColumn : slitRow) chosen->setChecked(true);
  for (const auto& [item, itemWidth] : slitWidths) item->setChecked(itemWidth == app->slitWidth);
  if (column || app->stripWidth != WindowGeometry::kStripWidth ||
      app->stripHeight != WindowGeometry::kStripHeight) {
    fitWindowToStrip();
  } else {
    keepStripInSight();
  }
  if (column && posxLabel != nullptr) posxLabel->setText(QStringLiteral("Strip column"));
}

// A width the menu does not list (from --slit-width) leaves none of its items ticked.
void ofAppController::chooseSlitWidth(int width, bool remember) {
  for (const auto& [item, itemWidth] : slitWidths) item->setChecked(itemWidth == width);
  if (app == nullptr) return;
  app->setSlit(app->slitDirection, width);
  if (!remember) return;
  app->rememberSlit();
  ofSetStatusText(app->slitText());
}

void ofAppController::chooseColumnSlit(bool column, bool remember) {
  if (QAction* chosen = column ? slitColumn : slitRow) chosen->setChecked(true);
  if (app == nullptr) return;
  const SlitDirection direction = column ? SlitDirection::Column : SlitDirection::Row;
  if (direction != app->slitDirection) {
    app->setSlit(direction, app->slitWidth);
    fitWindowToStrip();
    if (posxLabel != nullptr)
      posxLabel->setText(column ? QStringLiteral("Strip column") : QStringLiteral("Strip row"));
  }
  if (!remember) return;
  app->rememberSlit();
  ofSetStatusText(app->slitText());
}

void ofAppController::stripResized() { fitWindowToStrip(); }

// The view asks for room for the strip and its margins: 680 x 820 for the row strip.
void ofAppController::fitWindowToStrip() {
  if (app == nullptr || ofWindowPtr == nullptr) return;
  keepStripInSight();
  const FrameSize view = WindowGeometry::viewSizeFor({app->stripWidth, app->stripHeight});
  ofWindowPtr->setWindowShape(view.width, view.height);
}

// Of that, a small screen may leave off the background below and beside the strip, down to
// a margin as wide as the one above it.
void ofAppController::keepStripInSight() {
  if (app == nullptr || ofWindowPtr == nullptr) return;
  const FrameSize needed = WindowGeometry::neededViewSizeFor({app->stripWidth, app->stripHeight});
  ofWindowPtr->setNeededShape(needed.width, needed.height);
}
