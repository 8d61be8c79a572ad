/*
 * Keeps at most one presentation window, held in shown, in step with the menu, the view and the
 * list of screens. A choice goes through presentOn(), which calls open() and then sets the status
 * text; the screen signals work on the same members. A screen that goes leaves its name in
 * awaited, so that its return can reopen the window. Picture changes pass straight to the window
 * while there is one.
 */
#include "Presenter.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include "BasicOpenGLView.h"
#include "Presentation.h"
#include "ofStatusLine.h"

namespace {

// "DUMMY1 (1280 × 1024)".
QString nameAndSize(const QScreen* screen) {
  const QSize size = screen->geometry().size();
  return QStringLiteral("%1 (%2 \u00d7 %3)")
      .arg(screen->name())
      .arg(size.width())
      .arg(size.height());
}

// "0: DUMMY0 (1920 × 1080), 1: DUMMY1 (1280 × 1024)".
QString screenList() {
  QStringList items;
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i)
    items << QStringLiteral("%1: %2").arg(i).arg(nameAndSize(screens[i]));
  return items.isEmpty() ? QStringLiteral("none") : items.join(QStringLiteral(", "));
}

void say(const QString& text) { ofSetStatusText(text.toStdString()); }

}  // namespace

Presenter::Presenter(QMenu* presentMenu, BasicOpenGLView* view, QObject* parent)
    : QObject(parent), menu(presentMenu) {
  connect(view, &BasicOpenGLView::pictureChanged, this, &Presenter::pictureChanged);
  connect(qApp, &QGuiApplication::screenAdded, this, &Presenter::screenAdded);
  connect(qApp, &QGuiApplication::screenRemoved, this, &Presenter::screenRemoved);
  // Without a menu the signals connected above still work; only the items and their group are left
  // out.
  if (menu == nullptr) return;
  group = new QActionGroup(menu);
  connect(menu, &QMenu::aboutToShow, this, &Presenter::refreshMenu);
  refreshMenu();
}

// Defined here, where Presentation is a complete type, as unique_ptr needs in order to delete it.
Presenter::~Presenter() = default;

QScreen* Presenter::screenFor(const QString& text, std::string& reason) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (text.isEmpty()) {
    for (QScreen* s : screens)
      if (s != QGuiApplication::primaryScreen()) return s;
    if (QGuiApplication::primaryScreen() != nullptr) return QGuiApplication::primaryScreen();
    reason = "--present: no screen to present on";
    return nullptr;
  }
  bool isNumber = false;
  const int number = text.toInt(&isNumber);
  // A valid index wins over a screen named with the same digits. A number out of range is still
  // tried as a name, so with two screens "5" fails unless one is called that.
  if (isNumber && number >= 0 && number < screens.size()) return screens[number];
  QList<QScreen*> named;
  for (QScreen* s : screens)
    if (s->name() == text) named << s;
  if (named.size() == 1) return named.front();
  const QString why = named.isEmpty() ? QStringLiteral("no screen '%1'").arg(text)
                                      : QStringLiteral("%1 screens are named '%2': give the number")
                                            .arg(named.size())
                                            .arg(text);
  reason = QStringLiteral("--present: %1; the screens are %2").arg(why, screenList()).toStdString();
  return nullptr;
}

void Presenter::presentOn(QScreen* on) {
  open(on);
  say(on == nullptr ? QStringLiteral("Presentation off")
                    : QStringLiteral("Presenting on %1").arg(nameAndSize(on)));
}

void Presenter::open(QScreen* on) {
  // Any explicit choice, off included, ends the wait for an unplugged screen. The old window is
  // destroyed before the next is made, so the two are never up together.
  awaited.clear();
  shown.reset();
  screen = on;
  if (on == nullptr) return;
  shown = std::make_unique<Presentation>(on);
  shown->show();
}

void Presenter::refreshMenu() {
  if (menu == nullptr) return;
  // Deletes the items, which leave the group as they go.
  menu->clear();
  QAction* off = menu->addAction(tr("Off"));
  off->setCheckable(true);
  off->setActionGroup(group);
  off->setChecked(shown == nullptr);
  connect(off, &QAction::triggered, this, [this] {
    // After an unplug Off is already checked, yet choosing it must still cancel the wait, hence
    // the test of awaited.
    if (shown != nullptr || !awaited.isEmpty()) presentOn(nullptr);
  });
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i) {
    // A guarded pointer, since the screen can go before the item is chosen; it then reads null and
    // the choice does nothing.
    QPointer<QScreen> each = screens[i];
    QAction* item = menu->addAction(QStringLiteral("&%1: %2").arg(i).arg(nameAndSize(each)));
    item->setCheckable(true);
    item->setActionGroup(group);
    item->setChecked(shown != nullptr && each == screen);
    connect(item, &QAction::triggered, this, [this, each] {
      if (each != nullptr && (shown == nullptr || each != screen)) presentOn(each);
    });
  }
}

void Presenter::screenRemoved(QScreen* gone) {
  if (shown == nullptr || gone != screen) return;
  const QString name = gone->name();
  shown.reset();
  screen = nullptr;
  awaited = name;
  say(QStringLiteral("Presentation screen %1 unplugged: presentation closed").arg(name));
  refreshMenu();
}

void Presenter::screenAdded(QScreen* added) {
  // open() clears awaited, so a second screen of that name added later does not move the
  // presentation.
  if (!awaited.isEmpty() && added->name() == awaited) {
    open(added);
    say(QStringLiteral("Presentation screen %1 back: presenting on it").arg(nameAndSize(added)));
  }
  refreshMenu();
}

void Presenter::pictureChanged(const DrawDamage& damage) {
  if (shown != nullptr) shown->showChanges(damage);
}
