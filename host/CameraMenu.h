#pragma once
#include <QObject>

class QMenu;
class ofVideoGrabber;

// The Camera menu: lists the cameras present each time it opens, the one in use checked;
// choosing one switches the grabber to it.
class CameraMenu : public QObject {
  Q_OBJECT
public:
  // Fills menu from grabber (which outlives it) each time the menu is about to show.
  CameraMenu(QMenu* menu, ofVideoGrabber* grabber);

  // Rebuilds the menu's items from the grabber's cameras.
  void refresh();

private:
  QMenu* menu;
  ofVideoGrabber* grabber;
};
