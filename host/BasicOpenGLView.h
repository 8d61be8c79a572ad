#pragma once
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include "DrawList.h"

class QAction;
class QKeyEvent;
class QPainter;

// The drawing surface and heartbeat: a 1/60 s timer applies the adaptor's pending window
// changes, runs the application's update and renders a frame into the kit's draw list;
// the view paints, with the window's raster backing store, only where the picture changed
// (the whole of it when Qt asks: exposed, resized, another scale). Input goes to the adaptor.
// The name is the one the interface file and the run sequence know it by: it paints raster,
// with QPainter, not OpenGL.
class BasicOpenGLView : public QWidget {
  Q_OBJECT
public:
  explicit BasicOpenGLView(QWidget* parent = nullptr);
  ~BasicOpenGLView() override;

  // One-time set-up once the interface is loaded: sizes the window, starts the timer.
  void awakeFromNib();
  // Connects the menu items that show the info and animate flags.
  void setMenuItems(QAction* infoItem, QAction* animateItem);

  // The requested view size, so the window can be fitted around it.
  QSize sizeHint() const override;
  // Renders a frame and paints it whole into an image, without showing it: the picture
  // the screen shows once the frame is painted, in device pixels.
  QImage grabPicture();
  // How much the picture is shrunk to fit the screen: 1 unless it is larger than the screen.
  double pictureScale() const { return scale; }

  // Asks the adaptor to flip full-screen mode; the next tick applies it.
  void toggleFullscreen();
  // Put the view's window into or out of full-screen mode now.
  void goWindow();
  void goFullscreen();

  bool fAnimate = false;
  bool fInfo = false;

signals:
  // The tick found the picture changed: where, in the view's logical pixels. Another
  // window showing the draw list paints from it (the list's damage is taken once a tick).
  void pictureChanged(const DrawDamage& damage);

public slots:
  // The frame tick: pending changes, update, render, then a synchronous paint of what
  // changed.
  void animationTimer();
  // Flips the info flag and shows it in its menu item.
  void info();
  // Flips the animate flag and shows it in its menu item.
  void animate();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  // Gives the keyboard to a window of the program as it shows, back to the view's as another hides.
  void keepKeyboard(QObject* watched, QEvent::Type type);
  // True for a button or check box in this view's window.
  bool isButtonHere(QObject* object) const;
  // True for Escape on this window's menu bar while no menu is open.
  bool isEscapeOnMenuBar(QObject* object, const QKeyEvent& key) const;
  void applyShape();
  // Works out the scale at which the requested view fits the screen beside the panel, and
  // says in the status line when it changes.
  void fitToScreen();
  // The view's size in the picture's own (logical) pixels.
  QSize logicalSize() const;
  // Renders a frame of the view's logical size.
  void renderFrame();
  // The painter draws logical pixels at the scale.
  void paintPicture(QPainter& painter);
  void applyPendingChanges();
  void scheduleNextTick();
  void drawFrame();
  // Ends, as their release would, the presses of buttons that are no longer held.
  void releaseButtonsNotIn(Qt::MouseButtons held);

  // The list the last changes were worked out against.
  DrawList shown;
  QTimer timer;
  QElapsedTimer clock;
  qint64 ticksScheduled = 0;
  QAction* infoMenuItem = nullptr;
  QAction* animateMenuItem = nullptr;
  // Where the window was before full screen, when the view itself made it cover the screen.
  QRect windowedGeometry;
  // Buttons whose press went to the adaptor and whose release has not.
  Qt::MouseButtons buttonsDown;
  double scale = 1.0;
  // The size fitToScreen found for the view on its screen; invalid until it has run.
  QSize fitted;
};
