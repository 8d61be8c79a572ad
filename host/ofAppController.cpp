#include "ofAppController.h"

#include <QLabel>
#include <QWidget>

#include "ofAppRunner.h"
#include "testApp.h"

ofAppController::ofAppController(QWidget* root)
    : QObject(root), app(static_cast<testApp*>(ofGetAppPtr())) {
  posxTest = root->findChild<QLabel*>(QStringLiteral("posxTest"));
  gui = this;
}

ofAppController::~ofAppController() {
  if (gui == this) gui = nullptr;
}

void ofAppController::setPositionX(float value) {
  if (posxTest != nullptr) posxTest->setText(QString::number(static_cast<double>(value)));
}

void ofAppController::takeCapture() { app->takeCapture(); }
void ofAppController::cameraSetting() { app->cameraSetting(); }
void ofAppController::toggleAutoSave(int state) { app->toggleAutoSave(state); }
void ofAppController::toggleVideoVisible(int state) { app->toggleVideoVisible(state); }
void ofAppController::toggleMoveScanLine(int state) { app->toggleMoveScanLine(state); }
