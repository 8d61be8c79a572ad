#pragma once
#include <QWidget>

#include "DrawList.h"
#include "PresentationFit.h"

class QScreen;

// A window of its own covering one screen, for a projector or a second monitor: the view's
// strip (with what the view draws over it, the preview) as large as the screen holds, its
// shape kept, on black. It takes no keyboard and no window manager's care, so the
// operator's window keeps the keys. Painted from the view's draw list, only where the view
// says its picture changed.
class Presentation : public QWidget {
  Q_OBJECT
public:
  // Covers screen; shown by show().
  explicit Presentation(QScreen* screen);

  // Paints at once what a change of the view's picture reaches here: damage as the view
  // found it, in its logical pixels.
  void showChanges(const DrawDamage& damage);
  // Where the strip stands on the screen now.
  const PresentationFit& fit() const { return placed; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  // The strip's rectangle in the view: the first picture the view draws; empty before one.
  static QRect stripInView();

  PresentationFit placed{QRect(), QSize()};
};
