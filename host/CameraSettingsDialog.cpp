/*
 * Builds the modal dialog that edits a camera's controls live. The constructor lays out the camera
 * choice, size choice, grouped editors and buttons, then fills the editors from the shared
 * controls object. An operator's edit goes through change(), which sets the control and then
 * updates the editors through showValues(), so side effects on other controls show at once.
 * Signals are blocked while values are shown, which keeps that round trip from looping. Nothing is
 * undone here: the caller gets Accepted, Rejected or Failed and acts on it.
 */
#include "CameraSettingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSize>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "CameraControls.h"
#include "ofLog.h"
#include "ofVideoGrabber.h"

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// The nearest value a control accepts, for sliders whose step is more than one.
int onStep(const CameraControl& control, int value) {
  if (control.step <= 1) return value;
  // Steps are counted from the minimum, not from zero, and half a step is added to round to the
  // nearest. With minimum 0, step 8 and maximum 255, the value 253 gives 257 / 8 = 32 steps, or
  // 256; that is past the maximum, so 248 is returned. The sums are done in long long because
  // value minus minimum can overflow an int.
  long long steps =
      (static_cast<long long>(value) - control.minimum + control.step / 2) / control.step;
  long long snapped = control.minimum + steps * control.step;
  return static_cast<int>(snapped > control.maximum ? snapped - control.step : snapped);
}

// "1280 × 720", as sizes are written for people.
QString sizeLabel(const FrameSize& size) {
  return QStringLiteral("%1 \u00D7 %2").arg(size.width).arg(size.height);
}

// An integer control's value as the operator reads it: in its units, to two places, where
// a unit is more than one step.
QString valueText(const CameraControl& control, int value) {
  // With a unit of 100, a value of 150 reads 1.50; a unit of 1 or less shows the plain integer.
  if (control.unit <= 1) return QString::number(value);
  return QString::number(static_cast<double>(value) / control.unit, 'f', 2);
}

// The source's own name for the camera, as the camera choice and the status line give it;
// the name its settings are stored under when it is not among the cameras.
QString cameraName(const CameraSettingsDialogData& data) {
  // A matching camera with an empty name is passed over, so the title falls back to the device
  // name.
  for (const CameraChoice& camera : data.cameras)
    if (camera.id == data.cameraId && !camera.name.empty()) return text(camera.name);
  return text(data.deviceName);
}

// Orders by area, then by width when the areas are equal: 800 × 200 comes before 400 × 400. The
// products are long long so that large sizes do not overflow an int.
bool largerFirst(const FrameSize& a, const FrameSize& b) {
  const long long areaA = static_cast<long long>(a.width) * a.height;
  const long long areaB = static_cast<long long>(b.width) * b.height;
  return areaA != areaB ? areaA > areaB : a.width > b.width;
}

// The sizes to choose from: the source's, with the one in use among them. A source with no
// choice to offer, or a size fixed for the run, leaves only the one in use.
std::vector<FrameSize> sizesOffered(const CameraSettingsDialogData& data) {
  if (data.sizeFixed || !data.chooseSize || data.sizes.size() < 2) return {data.size};
  std::vector<FrameSize> sizes = data.sizes;
  if (std::find(sizes.begin(), sizes.end(), data.size) == sizes.end()) {
    // upper_bound searches by halves, so the source's list must already run larger first for the
    // size in use to land in its place.
    sizes.insert(std::upper_bound(sizes.begin(), sizes.end(), data.size, largerFirst), data.size);
  }
  return sizes;
}

// Groups come in the order in which their first settable control appears; a group with only
// read-only controls gets no box.
std::vector<std::string> groupsInOrder(const std::vector<CameraControl>& controls) {
  std::vector<std::string> groups;
  for (const CameraControl& c : controls) {
    if (!c.readOnly && std::find(groups.begin(), groups.end(), c.group) == groups.end()) {
      groups.push_back(c.group);
    }
  }
  return groups;
}

}  // namespace

// The order of the calls matters: addButtons looks at editors to decide whether Defaults is
// usable, and showValues fills what addGroups made. data.controls must not be null, as addGroups
// reads its list.
CameraSettingsDialog::CameraSettingsDialog(const CameraSettingsDialogData& data, QWidget* parent)
    : QDialog(parent), controls(data.controls) {
  setWindowTitle(QString::fromUtf8("Camera settings \xE2\x80\x94 ") + cameraName(data));
  // Sliders need room to be fine enough for ranges of a thousand steps and more.
  setMinimumWidth(420);
  auto* layout = new QVBoxLayout(this);
  addCameraChoice(layout, data);
  addSizeChoice(layout, data);
  if (!data.notice.empty()) {
    auto* notice = new QLabel(text(data.notice), this);
    notice->setObjectName(QStringLiteral("notice"));
    notice->setWordWrap(true);
    layout->addWidget(notice);
  }
  addGroups(layout);
  addButtons(layout);
  showValues();
}

// The controls below belong to one camera: choosing another closes the dialog, which the
// caller opens again on the camera chosen.
void CameraSettingsDialog::addCameraChoice(QVBoxLayout* layout,
                                           const CameraSettingsDialogData& data) {
  if (data.cameras.empty() || !data.chooseCamera) return;
  auto* choice = new QComboBox(this);
  choice->setObjectName(QStringLiteral("camera"));
  for (const CameraChoice& camera : data.cameras) {
    choice->addItem(text(camera.name), text(camera.id));
    if (camera.id == data.cameraId) choice->setCurrentIndex(choice->count() - 1);
  }
  auto* form = new QFormLayout;
  form->addRow(tr("Camera"), choice);
  layout->addLayout(form);
  // The handler copies the callback and the current id, so it does not depend on data staying
  // alive.
  auto choose = data.chooseCamera;
  connect(choice, &QComboBox::activated, this,
          [this, choice, choose, current = data.cameraId](int) {
            const std::string id = choice->currentData().toString().toStdString();
            // The activated signal also fires when the camera in use is picked again; that must
            // not close the dialog.
            if (id == current) return;
            choose(id);
            // Closing this way makes the dialog return Rejected, as Cancel does, after the
            // callback has received the new id.
            reject();
          });
}

// The size chosen is only recorded here: OK keeps it, and the camera opens again at it.
void CameraSettingsDialog::addSizeChoice(QVBoxLayout* layout,
                                         const CameraSettingsDialogData& data) {
  if (data.size.width <= 0 || data.size.height <= 0) return;
  auto* choice = new QComboBox(this);
  choice->setObjectName(QStringLiteral("size"));
  const std::vector<FrameSize> sizes = sizesOffered(data);
  for (const FrameSize& size : sizes) {
    choice->addItem(sizeLabel(size), QSize(size.width, size.height));
    if (size == data.size) choice->setCurrentIndex(choice->count() - 1);
  }
  choice->setEnabled(sizes.size() > 1);
  if (data.sizeFixed) choice->setToolTip(tr("The size is fixed for this run."));
  auto* form = new QFormLayout;
  form->addRow(tr("Size"), choice);
  layout->addLayout(form);
  auto choose = data.chooseSize;
  if (!choose) return;
  // Connected only after the list is filled: adding items and selecting the size in use change the
  // index, and would otherwise report a choice nobody made.
  connect(choice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [choice, choose](int row) {
            if (row < 0) return;
            const QSize size = choice->itemData(row).toSize();
            choose(FrameSize{size.width(), size.height()});
          });
}

// Walks the whole control list once per group, so controls keep their list order inside each box
// even when groups are interleaved.
void CameraSettingsDialog::addGroups(QVBoxLayout* layout) {
  const std::vector<CameraControl>& all = controls->list();
  for (const std::string& group : groupsInOrder(all)) {
    auto* box = new QGroupBox(text(group), this);
    auto* form = new QFormLayout(box);
    for (const CameraControl& control : all) {
      if (control.readOnly || control.group != group) continue;
      Editor editor;
      editor.name = control.name;
      form->addRow(text(control.label), makeEditor(control, editor));
      // Stored only now, because makeEditor has just filled in the widget and read-out pointers
      // that showValues works through.
      editors.push_back(editor);
    }
    layout->addWidget(box);
  }
  if (editors.empty()) layout->addWidget(new QLabel(tr("This source has no adjustable controls.")));
}

void CameraSettingsDialog::addButtons(QVBoxLayout* layout) {
  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
  QPushButton* defaults = buttons->button(QDialogButtonBox::RestoreDefaults);
  defaults->setText(tr("Defaults"));
  defaults->setObjectName(QStringLiteral("defaults"));
  defaults->setEnabled(!editors.empty());
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Defaults has the reset role in the button box, so pressing it neither accepts nor rejects, and
  // the dialog stays open.
  connect(defaults, &QPushButton::clicked, this, [this] { resetToDefaults(); });
  layout->addWidget(buttons);
}

// Returns the widget to put in the form row and records in editor the one that holds the value.
// They are the same for a check box or a list; for an integer the row is a container around the
// slider and its read-out.
QWidget* CameraSettingsDialog::makeEditor(const CameraControl& control, Editor& editor) {
  if (control.type == CameraControl::Type::Boolean) return editor.widget = makeCheckBox(control);
  if (control.type == CameraControl::Type::Menu) return editor.widget = makeMenu(control);
  auto* row = new QWidget(this);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  editor.widget = makeSlider(control);
  editor.readout = new QLabel(row);
  editor.readout->setObjectName(text(control.name + "_value"));
  // Wide enough for either end of the range, so the slider does not jump about.
  const QFontMetrics metrics = fontMetrics();
  editor.readout->setMinimumWidth(
      std::max(metrics.horizontalAdvance(valueText(control, control.minimum)),
               metrics.horizontalAdvance(valueText(control, control.maximum))));
  editor.readout->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  line->addWidget(editor.widget, 1);
  line->addWidget(editor.readout);
  return row;
}

QSlider* CameraSettingsDialog::makeSlider(const CameraControl& control) {
  auto* slider = new QSlider(Qt::Horizontal, this);
  slider->setObjectName(text(control.name));
  slider->setRange(control.minimum, control.maximum);
  slider->setSingleStep(control.step);
  // A tenth of the range, 25 for 0 to 255, but at least one step: a range of 0 to 5 would
  // otherwise give a page step of zero.
  slider->setPageStep(std::max(control.step, (control.maximum - control.minimum) / 10));
  const std::string name = control.name;
  // The handler keeps its own copy, so the reference passed in need only last for this call.
  const CameraControl limits = control;
  connect(slider, &QSlider::valueChanged, this, [this, slider, name, limits](int value) {
    int snapped = onStep(limits, value);
    if (snapped != value) {
      // Without the blocker, moving the slider to the snapped value would emit valueChanged again
      // and set the control twice.
      QSignalBlocker quiet(slider);
      slider->setValue(snapped);
    }
    change(name, snapped);
  });
  return slider;
}

QCheckBox* CameraSettingsDialog::makeCheckBox(const CameraControl& control) {
  auto* box = new QCheckBox(this);
  box->setObjectName(text(control.name));
  const std::string name = control.name;
  // Booleans are set as 1 or 0, while showValue takes any non-zero value as checked.
  connect(box, &QCheckBox::toggled, this, [this, name](bool on) { change(name, on ? 1 : 0); });
  return box;
}

QComboBox* CameraSettingsDialog::makeMenu(const CameraControl& control) {
  auto* menu = new QComboBox(this);
  menu->setObjectName(text(control.name));
  for (const CameraControl::MenuEntry& entry : control.menu) {
    // Each entry carries its own index as item data, since its row in the list need not equal the
    // value the control takes.
    menu->addItem(text(entry.label), entry.index);
  }
  const std::string name = control.name;
  connect(menu, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this, menu, name](int row) {
            if (row >= 0) change(name, menu->itemData(row).toInt());
          });
  return menu;
}

// A refused value is logged and the controls are refreshed, so that showValues can put the editor
// back to what the controls hold. An error from that refresh is dropped, as the refusal has
// already been reported.
void CameraSettingsDialog::change(const std::string& name, int value) {
  std::string reason;
  if (!controls->set(name, value, reason)) {
    ofLog(OF_LOG_WARNING, "camera settings: %s: cannot set '%s' to %d: %s",
          controls->where().c_str(), name.c_str(), value, reason.c_str());
    std::string ignored;
    controls->refresh(ignored);
  }
  // One change can move or switch off others (an automatic mode and its manual value).
  showValues();
}

// Applies the defaults in one call and logs a warning for each control that was skipped, with its
// name, value and reason. The editors are updated whether or not there were any.
void CameraSettingsDialog::resetToDefaults() {
  const std::string where = controls->where();
  CameraControls::warnSkipped(controls->apply(controls->defaults(), true),
                              [&where](const CameraControls::Skipped& skipped) {
                                return "camera settings: " + where + ": cannot reset '" +
                                       skipped.name + "' to " + std::to_string(skipped.value) +
                                       ": " + skipped.reason;
                              });
  showValues();
}

// Editors hold names, not pointers, so each control is looked up afresh. An editor whose control
// is not found is disabled and keeps its last value on show.
void CameraSettingsDialog::showValues() {
  for (const Editor& editor : editors) {
    const CameraControl* control = controls->find(editor.name);
    if (control == nullptr) {
      editor.widget->setEnabled(false);
      continue;
    }
    showValue(editor, *control);
  }
}

// Blocking signals is what prevents recursion: setting the widget's value would otherwise call
// change(), which calls showValues() and comes back here.
void CameraSettingsDialog::showValue(const Editor& editor, const CameraControl& control) {
  QSignalBlocker quiet(editor.widget);
  editor.widget->setEnabled(!control.inactive);
  if (auto* slider = qobject_cast<QSlider*>(editor.widget)) slider->setValue(control.value);
  if (auto* box = qobject_cast<QCheckBox*>(editor.widget)) box->setChecked(control.value != 0);
  if (auto* menu = qobject_cast<QComboBox*>(editor.widget)) {
    // findData gives -1 for a value that has no entry, which leaves the list with nothing
    // selected.
    menu->setCurrentIndex(menu->findData(control.value));
  }
  if (editor.readout != nullptr) editor.readout->setText(valueText(control, control.value));
}

// Writes reason only when it returns Failed. Both checks must come before the dialog is made:
// widgets need a QApplication, and the constructor reads the controls.
CameraSettings::DialogResult runCameraSettingsDialog(const CameraSettingsDialogData& data,
                                                     std::string& reason) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    reason = "no Qt application is running to show it";
    return CameraSettings::DialogResult::Failed;
  }
  if (!data.controls) {
    reason = "the controls cannot be read";
    return CameraSettings::DialogResult::Failed;
  }
  CameraSettingsDialog dialog(data, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted ? CameraSettings::DialogResult::Accepted
                                            : CameraSettings::DialogResult::Rejected;
}

void installCameraSettingsDialog() { ofVideoGrabber::setSettingsDialog(&runCameraSettingsDialog); }
