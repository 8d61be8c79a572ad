#pragma once
#include <QRect>
#include <QSize>
#include <QString>

// How much the view is shrunk so that a picture larger than the screen fits on it: 1 when it
// fits, never more than 1. Logical (view) coordinates times the scale are widget coordinates.
class ViewScale {
public:
  // The scale at which wanted fits in room; 1 when it already does.
  static double toFit(QSize wanted, QSize room);
  // The widget rectangle that holds every pixel a change of the logical rectangle r reaches:
  // r itself at scale 1; shrunk, one logical pixel more each side for the smoothing filter.
  static QRect widgetRect(const QRect& r, double scale);
  // The logical size a widget of size shows at scale.
  static QSize logicalSize(QSize size, double scale);
  // The widget size that shows a logical size at scale, rounded up.
  static QSize widgetSize(QSize logical, double scale);
  // The widget size of a view that asks for logical size wanted, of which it must show at
  // least the top-left part kept, at scale in room: as much of wanted as room holds, never
  // less than kept.
  static QSize fittedSize(QSize wanted, QSize kept, QSize room, double scale);
  // "Strip shown at 58 % to fit the screen".
  static QString describe(double scale);
};
