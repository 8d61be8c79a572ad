#include "Presentation.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <cmath>

#include "DrawListPainter.h"

Presentation::Presentation(QScreen* screen)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint) {
  setWindowTitle(QStringLiteral("Marbel Rowdrift presentation"));
  // Every paint covers its region: black round the strip, the strip's own clearing in it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Closing the operator's window ends the program, whatever this one shows.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFocusPolicy(Qt::NoFocus);
  // No pointer over the picture.
  setCursor(Qt::BlankCursor);
  setScreen(screen);
  setGeometry(screen->geometry());
  // Another resolution chosen for the screen: the window follows it.
  connect(screen, &QScreen::geometryChanged, this,
          [this](const QRect& area) { setGeometry(area); });
}

QRect Presentation::stripInView() {
  for (const DrawOp& op : ofDrawList().ops()) {
    if (op.kind != DrawOp::Kind::Picture) continue;
    return QRect(static_cast<int>(std::floor(op.x)), static_cast<int>(std::floor(op.y)),
                 static_cast<int>(std::lround(op.w)), static_cast<int>(std::lround(op.h)));
  }
  return QRect();
}

void Presentation::showChanges(const DrawDamage& damage) {
  if (!isVisible() || damage.empty()) return;
  const QRect strip = stripInView();
  if (damage.everything || strip != placed.source()) {
    placed = PresentationFit(strip, size());
    repaint();
    return;
  }
  QRegion region;
  for (const DrawRect& r : damage.rects) region += placed.screenRect(QRect(r.x, r.y, r.w, r.h));
  if (!region.isEmpty()) repaint(region);
}

void Presentation::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placed = PresentationFit(stripInView(), size());
}

void Presentation::paintEvent(QPaintEvent* event) {
  // Painted before the first tick found a change, or as the strip changed its shape.
  const QRect stripNow = stripInView();
  if (stripNow != placed.source()) {
    placed = PresentationFit(stripNow, size());
    // What this paint does not cover still shows the strip where it stood.
    update();
  }
  QPainter painter(this);
  const QRect target = placed.target();
  for (const QRect& r : event->region() - QRegion(target)) painter.fillRect(r, Qt::black);
  if (target.isEmpty() || !event->region().intersects(target)) return;
  const QRect strip = placed.source();
  painter.setClipRect(target);
  painter.translate(target.topLeft());
  painter.scale(placed.scaleX(), placed.scaleY());
  painter.translate(-strip.topLeft());
  paintDrawList(painter, ofDrawList(), strip);
}
