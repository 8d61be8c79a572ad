/*
 * Each aboutToShow throws the old items away and lists the grabber's cameras afresh, so names and
 * the check mark match its state at that moment; triggering an item sends its id back.
 */
#include "CameraMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include "ofVideoGrabber.h"

CameraMenu::CameraMenu(QMenu* cameraMenu, ofVideoGrabber* cameraGrabber)
    : QObject(cameraMenu), menu(cameraMenu), grabber(cameraGrabber) {
  connect(menu, &QMenu::aboutToShow, this, &CameraMenu::refresh);
  refresh();
}

void CameraMenu::refresh() {
  menu->clear();
  const std::vector<CameraChoice> cameras = grabber->getCameras();
  if (cameras.empty()) {
    menu->addAction(tr("No camera found"))->setEnabled(false);
    return;
  }
  auto* group = new QActionGroup(menu);
  for (const CameraChoice& camera : cameras) {
    QAction* item = menu->addAction(QString::fromStdString(camera.name));
    item->setCheckable(true);
    item->setActionGroup(group);
    item->setChecked(grabber->bGrabberInited && camera.id == grabber->getCameraId());
    // The handler runs long after the local list is gone, so it keeps its own copy.
    const std::string id = camera.id;
    connect(item, &QAction::triggered, this, [this, id] { grabber->selectCamera(id); });
  }
}
