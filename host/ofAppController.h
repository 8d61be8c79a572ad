#pragma once
#include <QObject>

#include "ControlPanel.h"

class QLabel;
class QWidget;
class testApp;

// The control panel's side of the program: forwards the panel's actions to the
// application and shows the row read-out.
class ofAppController : public QObject, public ControlPanel {
  Q_OBJECT
public:
  // Takes the application from the runner, finds the panel's controls under root, sets gui.
  explicit ofAppController(QWidget* root);
  ~ofAppController() override;

  // Shows the strip row number in the read-out, unchanged.
  void setPositionX(float value) override;

public slots:
  void takeCapture();
  void cameraSetting();
  void toggleAutoSave(int state);
  void toggleVideoVisible(int state);
  void toggleMoveScanLine(int state);

private:
  testApp* app;
  QLabel* posxTest = nullptr;
};
