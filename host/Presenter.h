#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <string>

#include "DrawList.h"

class BasicOpenGLView;
class Presentation;
class QActionGroup;
class QMenu;
class QScreen;

// View ▸ Present on and --present: which screen shows the presentation, if any. Lists the
// screens in its menu (Off and each screen by number and name, the one in use checked),
// feeds the presentation the view's changes, and follows the screens: the presentation's
// screen unplugged closes it, the same screen plugged back opens it again, each said in
// the status line.
class Presenter : public QObject {
  Q_OBJECT
public:
  // Fills menu (which may be null) and follows view's picture; a child of menu's window.
  Presenter(QMenu* menu, BasicOpenGLView* view, QObject* parent);
  ~Presenter() override;

  // The screen a --present value names: a number from 0 in Qt's list, or a name that one
  // screen has; empty text, the first screen other than the primary one (the primary one
  // when it is the only one). Null with the reason, which lists the screens, when none fits.
  static QScreen* screenFor(const QString& text, std::string& reason);
  // Opens the presentation on screen (closing one elsewhere), or closes it for null.
  void presentOn(QScreen* screen);
  // The presentation shown now, or null.
  Presentation* presentation() const { return shown.get(); }

private:
  // Opens the presentation on screen, or none for null, and says nothing.
  void open(QScreen* screen);
  void refreshMenu();
  void screenAdded(QScreen* screen);
  void screenRemoved(QScreen* screen);
  void pictureChanged(const DrawDamage& damage);

  QMenu* menu;
  // Keeps one of the menu's items checked; the items are made again each time it opens.
  QActionGroup* group = nullptr;
  std::unique_ptr<Presentation> shown;
  QPointer<QScreen> screen;
  // The name of a screen that went while it was presented on; it opens again when one of
  // that name comes.
  QString awaited;
};
