/*
 * Scales the strip to a screen once, in the constructor, and afterwards maps changed view
 * rectangles through the two rectangles it stored.
 */
#include "PresentationFit.h"

#include <algorithm>
#include <cmath>

PresentationFit::PresentationFit(const QRect& stripRect, QSize screen) : strip(stripRect) {
  if (strip.isEmpty() || screen.isEmpty()) return;
  const double scale = std::min(static_cast<double>(screen.width()) / strip.width(),
                                static_cast<double>(screen.height()) / strip.height());
  // The side that fills the screen fills it exactly; the other is rounded.
  const int width = std::min(screen.width(), static_cast<int>(std::lround(strip.width() * scale)));
  // A 640 x 700 strip on a 1920 x 1080 screen gets the scale 1080 / 700, so it is 987 wide and
  // 1080 high, standing at x 466.
  const int height =
      std::min(screen.height(), static_cast<int>(std::lround(strip.height() * scale)));
  onScreen = QRect((screen.width() - width) / 2, (screen.height() - height) / 2, width, height);
}

// Taken from the rounded width, so it can differ slightly from scaleY(); 1.0 for an empty strip
// avoids dividing by zero.
double PresentationFit::scaleX() const {
  return strip.isEmpty() ? 1.0 : static_cast<double>(onScreen.width()) / strip.width();
}

double PresentationFit::scaleY() const {
  return strip.isEmpty() ? 1.0 : static_cast<double>(onScreen.height()) / strip.height();
}

QRect PresentationFit::screenRect(const QRect& r) const {
  const QRect within = r.adjusted(-1, -1, 1, 1) & strip;
  if (within.isEmpty() || onScreen.isEmpty()) return QRect();
  const double left = onScreen.x() + (within.x() - strip.x()) * scaleX();
  const double top = onScreen.y() + (within.y() - strip.y()) * scaleY();
  const double right = left + within.width() * scaleX();
  const double bottom = top + within.height() * scaleY();
  // One more screen pixel each side after rounding outwards; the intersection below trims what
  // leaves the target.
  const int x0 = static_cast<int>(std::floor(left)) - 1;
  const int y0 = static_cast<int>(std::floor(top)) - 1;
  const int x1 = static_cast<int>(std::ceil(right)) + 1;
  const int y1 = static_cast<int>(std::ceil(bottom)) + 1;
  return QRect(x0, y0, x1 - x0, y1 - y0) & onScreen;
}
