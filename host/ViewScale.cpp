/*
 * Converts sizes and rectangles between a view's logical pixels and the smaller widget that shows
 * them. toFit picks the scale that the other functions take; at 1 the conversions return their
 * input unchanged, and below it they round outwards so that a partly covered pixel still counts.
 */
#include "ViewScale.h"

#include <algorithm>
#include <cmath>

double ViewScale::toFit(QSize wanted, QSize room) {
  if (wanted.isEmpty() || room.isEmpty()) return 1.0;
  const double sx = static_cast<double>(room.width()) / wanted.width();
  const double sy = static_cast<double>(room.height()) / wanted.height();
  // The tighter side decides: 1000 x 800 in 700 x 500 gives 0.7 and 0.625, so 0.62. The lower
  // bound of 0.01 keeps the scale above zero, as logicalSize divides by it.
  const double scale = std::min({1.0, sx, sy});
  // In whole hundredths, rounded down, so that the text tells the scale used.
  return scale >= 1.0 ? 1.0 : std::max(0.01, std::floor(scale * 100.0) / 100.0);
}

QRect ViewScale::widgetRect(const QRect& r, double scale) {
  if (scale >= 1.0) return r;
  // At 0.5, x 10 and width 20 span 4.5 to 15.5, which becomes 3 to 17.
  const double left = (r.x() - 1) * scale;
  const double top = (r.y() - 1) * scale;
  const double right = (r.x() + r.width() + 1) * scale;
  const double bottom = (r.y() + r.height() + 1) * scale;
  const int x0 = static_cast<int>(std::floor(left)) - 1;
  const int y0 = static_cast<int>(std::floor(top)) - 1;
  const int x1 = static_cast<int>(std::ceil(right)) + 1;
  const int y1 = static_cast<int>(std::ceil(bottom)) + 1;
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

QSize ViewScale::logicalSize(QSize size, double scale) {
  if (scale >= 1.0) return size;
  return QSize(static_cast<int>(std::ceil(size.width() / scale)),
               static_cast<int>(std::ceil(size.height() / scale)));
}

QSize ViewScale::widgetSize(QSize logical, double scale) {
  if (scale >= 1.0) return logical;
  return QSize(static_cast<int>(std::ceil(logical.width() * scale)),
               static_cast<int>(std::ceil(logical.height() * scale)));
}

QSize ViewScale::fittedSize(QSize wanted, QSize kept, QSize room, double scale) {
  const QSize most = widgetSize(wanted, scale);
  // Bounding kept by wanted keeps least within most, which std::clamp requires.
  const QSize least = widgetSize(kept.boundedTo(wanted), scale);
  if (room.isEmpty()) return most;
  return QSize(std::clamp(room.width(), least.width(), most.width()),
               std::clamp(room.height(), least.height(), most.height()));
}

QString ViewScale::describe(double scale) {
  if (scale >= 1.0) return QStringLiteral("Strip shown at full size");
  // Rounded because 0.58 * 100 can land just under 58, which a plain cast would turn into 57.
  return QStringLiteral("Strip shown at %1 % to fit the screen")
      .arg(static_cast<int>(std::lround(scale * 100.0)));
}
