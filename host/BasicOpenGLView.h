#pragma once
#include <GL/glew.h>

#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QTimer>

class QAction;

// The drawing surface and heartbeat: a 1/60 s timer applies the adaptor's pending window
// changes, runs the application's update and renders a frame; input goes to the adaptor.
class BasicOpenGLView : public QOpenGLWidget {
  Q_OBJECT
public:
  explicit BasicOpenGLView(QWidget* parent = nullptr);

  // The surface format the adaptor asks for: 8 samples and no depth, or a 16-bit depth buffer.
  static QSurfaceFormat basicPixelFormat();
  // One-time set-up once the interface is loaded: sizes the window, starts the timer.
  void awakeFromNib();
  // Connects the menu items that show the info and animate flags.
  void setMenuItems(QAction* infoItem, QAction* animateItem);

  // The requested view size, so the window can be fitted around it.
  QSize sizeHint() const override;

  // Full-screen switching of the view's window.
  void toggleFullscreen();
  void goWindow();
  void goFullscreen();

  bool fAnimate = false;
  bool fInfo = false;

public slots:
  // The frame tick: pending changes, update, then a synchronous render.
  void animationTimer();
  // Flips the info flag and shows it in its menu item.
  void info();
  // Flips the animate flag and shows it in its menu item.
  void animate();

protected:
  void paintGL() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void applyShape();
  void applyPendingChanges();
  void scheduleNextTick();
  QPointF viewPosition(const QPointF& topLeftPosition) const;

  QTimer timer;
  QElapsedTimer clock;
  qint64 ticksScheduled = 0;
  QAction* infoMenuItem = nullptr;
  QAction* animateMenuItem = nullptr;
};
