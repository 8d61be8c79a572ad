#pragma once
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "CameraSettings.h"

class CameraControls;
struct CameraControl;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QVBoxLayout;

// One editor per control that can be set, grouped by class: integers as sliders with a
// read-out, booleans as check boxes, menus as drop-down lists. Each editor is named after
// its control. Every change reaches the source at once; the caller decides what OK and
// Cancel keep.
class CameraSettingsDialog : public QDialog {
  Q_OBJECT

public:
  // Builds the camera choice (when there are cameras to choose from), the size choice (when
  // the size in use is known) and the editors of data's controls (already read); the device
  // name goes into the title.
  explicit CameraSettingsDialog(const CameraSettingsDialogData& data, QWidget* parent = nullptr);

private:
  struct Editor {
    std::string name;
    QWidget* widget = nullptr;
    QLabel* readout = nullptr;  // integers only
  };

  void addCameraChoice(QVBoxLayout* layout, const CameraSettingsDialogData& data);
  void addSizeChoice(QVBoxLayout* layout, const CameraSettingsDialogData& data);
  void addGroups(QVBoxLayout* layout);
  void addButtons(QVBoxLayout* layout);
  QWidget* makeEditor(const CameraControl& control, Editor& editor);
  QSlider* makeSlider(const CameraControl& control);
  QCheckBox* makeCheckBox(const CameraControl& control);
  QComboBox* makeMenu(const CameraControl& control);
  void change(const std::string& name, int value);
  void resetToDefaults();
  void showValues();
  static void showValue(const Editor& editor, const CameraControl& control);

  std::shared_ptr<CameraControls> controls;
  std::vector<Editor> editors;
};

// Shows the dialog for the controls in data (already read) and waits until it closes.
CameraSettings::DialogResult runCameraSettingsDialog(const CameraSettingsDialogData& data,
                                                     std::string& reason);
// Makes this dialog the one ofVideoGrabber::videoSettings() opens.
void installCameraSettingsDialog();
