#include "BasicOpenGLView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "DisplayCheck.h"
#include "DrawListPainter.h"
#include "RunStatistics.h"
#include "ofAppCocoaWindow.h"
#include "ViewScale.h"
#include "ofConstants.h"
#include "ofStatusLine.h"

namespace {

// One sixtieth of a second computed in single precision, in milliseconds.
const double kTickIntervalMs = static_cast<double>(1.0f / 60.0f) * 1000.0;
// Past this lag the tick schedule starts afresh instead of firing a burst.
const qint64 kMaxLagMs = 250;

// Handed to the engine for a key event that means nothing to it.
const int kNoKey = -1;

int buttonNumber(Qt::MouseButton button) {
  if (button == Qt::LeftButton) return 0;
  if (button == Qt::RightButton) return 1;
  return 2;
}

// The keys that move the engine's scan row; buttons would take them to move the focus.
int navigationKeyFor(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Up: return OF_KEY_UP;
    case Qt::Key_Down: return OF_KEY_DOWN;
    case Qt::Key_Left: return OF_KEY_LEFT;
    case Qt::Key_Right: return OF_KEY_RIGHT;
    case Qt::Key_PageUp: return OF_KEY_PAGE_UP;
    case Qt::Key_PageDown: return OF_KEY_PAGE_DOWN;
    case Qt::Key_Home: return OF_KEY_HOME;
    case Qt::Key_End: return OF_KEY_END;
    default: return kNoKey;
  }
}

// The code the engine gets for a key: the key itself for Escape and the navigation keys,
// otherwise the first character of its text. X11 spells chords such as Ctrl+[ or Ctrl+Alt+3
// as control characters (ESC among them); such a chord is not that character.
int engineKeyFor(const QKeyEvent& event) {
  if (event.key() == Qt::Key_Escape) return OF_KEY_ESC;
  const int navigation = navigationKeyFor(event.key());
  if (navigation != kNoKey) return navigation;
  const QString text = event.text();
  if (text.isEmpty()) return kNoKey;
  const int first = text.at(0).unicode();
  if (first == OF_KEY_ESC) return kNoKey;
  const bool chord =
      (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
  if (chord && (first < 0x20 || first == 0x7f)) return kNoKey;
  return first;
}

}  // namespace

BasicOpenGLView::BasicOpenGLView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  // Every paint covers its region: the clearing is in the draw list.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

BasicOpenGLView::~BasicOpenGLView() = default;

QSize BasicOpenGLView::sizeHint() const {
  if (fitted.isValid()) return fitted;
  if (ofWindowPtr == nullptr) return QWidget::sizeHint();
  return ViewScale::widgetSize(QSize(ofWindowPtr->requestedWidth, ofWindowPtr->requestedHeight),
                               scale);
}

QSize BasicOpenGLView::logicalSize() const { return ViewScale::logicalSize(size(), scale); }

void BasicOpenGLView::renderFrame() {
  const QSize logical = logicalSize();
  ofWindowPtr->render(logical.width(), logical.height());
}

void BasicOpenGLView::paintPicture(QPainter& painter) {
  if (scale < 1.0) painter.scale(scale, scale);
  paintDrawList(painter, ofDrawList(), QRect(QPoint(0, 0), logicalSize()));
}

// The room on the screen is what the window may take less what the panel, the menu bar and
// a window manager's frame need beside the view. The picture is shown 1:1 where the part of
// it that is needed fits, with as much of the margin below and beside it as there is room
// for; shrunk where even that part does not fit.
void BasicOpenGLView::fitToScreen() {
  QWidget* top = window();
  QScreen* screen = top->screen();
  if (screen == nullptr || ofWindowPtr == nullptr) return;
  // Shown, the window's layout holds the view's old size hint: the sizes it has now tell what
  // lies beside the view.
  const QSize others = top->isVisible() ? top->size() - size() : top->sizeHint() - sizeHint();
  const QSize frame = top->frameGeometry().size() - top->geometry().size();
  const QSize room = screen->availableGeometry().size() - others - frame;
  const QSize wanted(ofWindowPtr->requestedWidth, ofWindowPtr->requestedHeight);
  const QSize needed(ofWindowPtr->neededWidth, ofWindowPtr->neededHeight);
  const QSize kept = needed.isEmpty() ? wanted : needed.boundedTo(wanted);
  const double scaleNow = ViewScale::toFit(kept, room);
  fitted = ViewScale::fittedSize(wanted, kept, room, scaleNow);
  if (scaleNow == scale) return;
  const bool said = scale < 1.0 || scaleNow < 1.0;
  scale = scaleNow;
  if (said) ofSetStatusText(ViewScale::describe(scale).toStdString());
}

void BasicOpenGLView::setMenuItems(QAction* infoItem, QAction* animateItem) {
  infoMenuItem = infoItem;
  animateMenuItem = animateItem;
  if (infoMenuItem != nullptr)
    connect(infoMenuItem, &QAction::triggered, this, &BasicOpenGLView::info);
  if (animateMenuItem != nullptr)
    connect(animateMenuItem, &QAction::triggered, this, &BasicOpenGLView::animate);
}

void BasicOpenGLView::awakeFromNib() {
  std::puts("awakeFromNib");
  std::fflush(stdout);
  fInfo = true;
  fAnimate = true;
  applyShape();
  setMouseTracking(true);
  // Keys that no widget took (a focused button or check box) still reach the application,
  // and so do the navigation keys that a button would take.
  qApp->installEventFilter(this);

  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  connect(&timer, &QTimer::timeout, this, &BasicOpenGLView::animationTimer);
  clock.start();
  ticksScheduled = 0;
  scheduleNextTick();
}

// Qt timers take whole milliseconds: each tick is aimed at its exact due time, so the
// average interval stays at 1/60 s.
void BasicOpenGLView::scheduleNextTick() {
  ++ticksScheduled;
  const qint64 now = clock.elapsed();
  qint64 due = std::llround(static_cast<double>(ticksScheduled) * kTickIntervalMs);
  if (now - due > kMaxLagMs) {
    ticksScheduled = static_cast<qint64>(static_cast<double>(now) / kTickIntervalMs) + 1;
    due = std::llround(static_cast<double>(ticksScheduled) * kTickIntervalMs);
  }
  timer.start(static_cast<int>(due > now ? due - now : 0));
}

// The window is fitted so that the view gets the requested size.
void BasicOpenGLView::applyShape() {
  fitToScreen();
  updateGeometry();
  // Layouts cache size hints until their next event; refresh them from the view outwards.
  for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (w->layout() != nullptr) {
      w->layout()->invalidate();
      w->layout()->activate();
    }
  }
  QWidget* top = window();
  top->resize(top->sizeHint());
}

void BasicOpenGLView::applyPendingChanges() {
  ofAppCocoaWindow* adaptor = ofWindowPtr;
  if (adaptor->bTitleChanged) {
    window()->setWindowTitle(QString::fromUtf8(adaptor->title.c_str()));
    adaptor->bTitleChanged = false;
  }
  if (adaptor->bShapeChanged) {
    applyShape();
    adaptor->bShapeChanged = false;
  }
  if (adaptor->bPositionChanged) {
    // The requested y counts down from the top of the screen, 20 points lower.
    window()->move(adaptor->requestedX, adaptor->requestedY + 20);
    adaptor->bPositionChanged = false;
  }
  if (adaptor->bModeChanged) {
    if (adaptor->windowMode == 1) {
      goFullscreen();
      adaptor->bModeChanged = false;
    } else if (adaptor->windowMode == 0) {
      goWindow();
      adaptor->bModeChanged = false;
    }
  }
}

void BasicOpenGLView::animationTimer() {
  const auto now = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  RunStatistics::tickStarted(now());
  scheduleNextTick();
  applyPendingChanges();
  ofWindowPtr->update();
  drawFrame();
  RunStatistics::tickEnded(now());
}

// The frame is rendered into the draw list every tick; only where it differs from the one
// before is painted, at once, so a new row is on screen within its tick.
void BasicOpenGLView::drawFrame() {
  renderFrame();
  const DrawList& latest = ofDrawList();
  const DrawDamage damage = latest.damageSince(shown);
  shown = latest;
  if (damage.empty()) return;
  QRegion region;
  if (damage.everything) {
    region = rect();
  } else {
    for (const DrawRect& r : damage.rects)
      region += ViewScale::widgetRect(QRect(r.x, r.y, r.w, r.h), scale);
    region &= rect();
  }
  if (!region.isEmpty()) repaint(region);
  emit pictureChanged(damage);
}

// Qt asks for the region that needs it: what the tick found changed, or all of it when the
// window was exposed, resized or moved to a screen of another scale.
void BasicOpenGLView::paintEvent(QPaintEvent* event) {
  (void)event;
  if (ofWindowPtr == nullptr) return;
  // Not rendered yet at this size (before the first tick, or just resized).
  const QSize logical = logicalSize();
  if (ofWindowPtr->viewWidth != logical.width() || ofWindowPtr->viewHeight != logical.height())
    renderFrame();
  QPainter painter(this);
  paintPicture(painter);
  RunStatistics::countDraw();
}

QImage BasicOpenGLView::grabPicture() {
  renderFrame();
  const qreal ratio = devicePixelRatioF();
  QImage picture(qRound(width() * ratio), qRound(height() * ratio), QImage::Format_RGB32);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::black);
  QPainter painter(&picture);
  paintPicture(painter);
  return picture;
}

bool BasicOpenGLView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
    keepKeyboard(watched, event->type());
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool navigationOnButton = isButtonHere(watched) && navigationKeyFor(key->key()) != kNoKey;
    if (watched == window() || navigationOnButton || isEscapeOnMenuBar(watched, *key)) {
      keyPressEvent(key);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Without a window manager nobody gives a window the keyboard: each window of the program
// takes it when shown, and this one takes it back when another (a dialog) goes away.
// Under a window manager activating is a request the manager may grant.
void BasicOpenGLView::keepKeyboard(QObject* watched, QEvent::Type type) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || !widget->isWindow()) return;
  const Qt::WindowType kind = widget->windowType();
  if (kind != Qt::Window && kind != Qt::Dialog) return;
  // A window that never takes the keyboard (a presentation) neither takes nor gives it.
  if (widget->testAttribute(Qt::WA_ShowWithoutActivating)) return;
  if (type == QEvent::Show) {
    widget->activateWindow();
  } else if (widget != window() && window()->isVisible()) {
    window()->activateWindow();
  }
}

// A menu closed by Escape leaves its bar holding the keyboard, to be let go by another Escape:
// with no menu open, Escape there is the view's.
bool BasicOpenGLView::isEscapeOnMenuBar(QObject* object, const QKeyEvent& key) const {
  auto* bar = qobject_cast<QMenuBar*>(object);
  return bar != nullptr && bar->window() == window() && key.key() == Qt::Key_Escape &&
         QApplication::activePopupWidget() == nullptr;
}

bool BasicOpenGLView::isButtonHere(QObject* object) const {
  auto* button = qobject_cast<QAbstractButton*>(object);
  return button != nullptr && button->window() == window();
}

// A release can be lost: another client grabs the pointer, or the window is hidden, while a
// button is down. Left standing, the press would make a later drag with it (after a press
// elsewhere) move the scan row.
void BasicOpenGLView::releaseButtonsNotIn(Qt::MouseButtons held) {
  const Qt::MouseButtons lost = buttonsDown & ~held;
  buttonsDown &= held;
  for (unsigned bit = Qt::LeftButton; bit <= Qt::MaxMouseButton; bit <<= 1) {
    const auto button = static_cast<Qt::MouseButton>(bit);
    if (lost.testFlag(button)) ofWindowPtr->mouseReleased(buttonNumber(button));
  }
}

void BasicOpenGLView::mousePressEvent(QMouseEvent* event) {
  // Without a window manager nothing gives the view the keyboard: a click gives it to the
  // view, and to the window when it had lost it.
  window()->activateWindow();
  setFocus(Qt::MouseFocusReason);
  const QPointF p = event->position() / scale;
  int button = buttonNumber(event->button());
  if (button == 0) {
    // Control-click stands for the right button, Alt-click for the middle one.
    if (event->modifiers() & Qt::ControlModifier) {
      button = 1;
    } else if (event->modifiers() & Qt::AltModifier) {
      button = 2;
    }
  }
  releaseButtonsNotIn(event->buttons() & ~event->button());
  buttonsDown |= event->button();
  ofWindowPtr->mousePressed(static_cast<float>(p.x()), static_cast<float>(p.y()), button);
}

void BasicOpenGLView::mouseMoveEvent(QMouseEvent* event) {
  releaseButtonsNotIn(event->buttons());
  const QPointF p = event->position() / scale;
  const float x = static_cast<float>(p.x());
  const float y = static_cast<float>(p.y());
  const Qt::MouseButtons held = event->buttons();
  if (held & Qt::LeftButton) {
    ofWindowPtr->mouseDragged(x, y, 0);
  } else if (held & Qt::RightButton) {
    ofWindowPtr->mouseDragged(x, y, 1);
  } else if (held != Qt::NoButton) {
    ofWindowPtr->mouseDragged(x, y, 2);
  } else {
    ofWindowPtr->mouseMoved(x, y);
  }
}

void BasicOpenGLView::mouseReleaseEvent(QMouseEvent* event) {
  buttonsDown &= ~event->button();
  ofWindowPtr->mouseReleased(buttonNumber(event->button()));
}

// The pointer gone from the view is a move off the picture: what it rested on lets go.
void BasicOpenGLView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (ofWindowPtr != nullptr && buttonsDown == Qt::NoButton) ofWindowPtr->mouseMoved(-1.0f, -1.0f);
}

// A hidden window gets no release for the buttons held as it went.
void BasicOpenGLView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  releaseButtonsNotIn(Qt::NoButton);
}

void BasicOpenGLView::wheelEvent(QWheelEvent* event) { event->accept(); }

void BasicOpenGLView::keyPressEvent(QKeyEvent* event) {
  const int key = engineKeyFor(*event);
  if (key != kNoKey) ofWindowPtr->keyPressed(key);
  event->accept();
}

void BasicOpenGLView::info() {
  fInfo = !fInfo;
  if (infoMenuItem != nullptr) infoMenuItem->setChecked(fInfo);
  update();
}

void BasicOpenGLView::animate() {
  fAnimate = !fAnimate;
  if (animateMenuItem != nullptr) animateMenuItem->setChecked(fAnimate);
}

// Without a window manager nobody acts on the full-screen state: the window covers its
// screen itself, and takes its old place back afterwards.
void BasicOpenGLView::goFullscreen() {
  QWidget* top = window();
  if (top->isFullScreen()) return;
  const QRect windowed = top->geometry();
  top->showFullScreen();
  if (windowManagerRunning()) return;
  windowedGeometry = windowed;
  // On the native window: the widget's own setGeometry would end the full-screen state.
  top->windowHandle()->setGeometry(top->screen()->geometry());
}

void BasicOpenGLView::goWindow() {
  QWidget* top = window();
  if (!top->isFullScreen()) return;
  top->showNormal();
  if (windowedGeometry.isValid()) top->setGeometry(windowedGeometry);
  windowedGeometry = QRect();
}

void BasicOpenGLView::toggleFullscreen() { ofWindowPtr->toggleFullscreen(); }
