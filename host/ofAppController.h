#pragma once
#include <QObject>
#include <utility>
#include <vector>

#include "ControlPanel.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QWidget;
class ProgramOptions;
class testApp;

// The control panel's side of the program: forwards the panel's actions to the
// application and shows the row read-out and the status line.
class ofAppController : public QObject, public ControlPanel {
  Q_OBJECT
public:
  // Takes the application from the runner, connects the panel's controls under root
  // (one error line for each that is missing) and becomes gui.
  explicit ofAppController(QWidget* root, const std::string& interfacePath = "");
  ~ofAppController() override;

  // Shows the strip row number in the read-out, unchanged.
  void setPositionX(float value) override;
  // Ticks or clears the recording switch (a recording that stops by itself clears it).
  void showRecording(bool on) override;
  // Fits the window to the strip's new size.
  void stripResized() override;

  // Ticks the check boxes of the switches the options start with (their slots run as for a
  // click), goes full screen and fixes the scan row for this run, as they ask.
  void applyStartOptions(const ProgramOptions& options);

  // A check box's state as the engine's switches take it: 1 on, 0 off, -1 partial.
  static int switchValue(int checkState);

  // The panel's switches, by what they switch.
  enum class Switch { AutoSave, Preview, Travelling, Recording };
  // Ticks or clears the switch's check box, whose slot runs as for a click (the slot alone
  // when the interface has no such box).
  void setSwitch(Switch which, bool on);
  // Fixes the scan line (the row, or the column of a column slit) at line, as the keys do:
  // said in the status line and stored for the next start.
  void chooseScanLine(int line);

public slots:
  void takeCapture();
  void cameraSetting();
  void toggleAutoSave(int state);
  void toggleVideoVisible(int state);
  void toggleMoveScanLine(int state);
  void toggleRecording(int state);
  void scanLineToMiddle();
  // Lays the slit along rows (false) or columns (true) and fits the window to the strip.
  // remember: a menu's choice, stored for the next start and told in the status line.
  void chooseColumnSlit(bool column, bool remember = true);
  // Makes the slit width camera lines thick (1 to 64); the Width menu ticks it when it lists
  // it. remember as for chooseColumnSlit.
  void chooseSlitWidth(int width, bool remember = true);

private:
  template <class T>
  T* find(QWidget* root, const char* name);
  void connectButton(QWidget* root, const char* name, const char* menuItem,
                     void (ofAppController::*slot)());
  void connectSwitch(QWidget* root, const char* name, const char* menuItem,
                     void (ofAppController::*slot)(int));
  void connectStatusLine(QWidget* root);
  void tick(const char* checkBoxName);
  void connectSlitMenu(QWidget* root);
  void fitWindowToStrip();
  void keepStripInSight();
  void showSlit();
  void sayUnusualSlit();

  QWidget* panelRoot;
  testApp* app;
  QLabel* posxTest = nullptr;
  // Names the read-out: the strip row, or the strip column of a column slit.
  QLabel* posxLabel = nullptr;
  QLabel* statusLine = nullptr;
  QCheckBox* recordingSwitch = nullptr;
  QAction* slitRow = nullptr;
  QAction* slitColumn = nullptr;
  // The Width menu's items with the width each stands for.
  std::vector<std::pair<QAction*, int>> slitWidths;
  std::string interfacePath;
};
