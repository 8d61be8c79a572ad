#pragma once
#include <QRect>
#include <QSize>

// Where the strip stands on a presentation screen: as large as the screen holds, its shape
// kept, in the middle, black round it. From the strip's rectangle in the view's logical
// pixels to the screen's pixels.
class PresentationFit {
public:
  // The strip at strip (view pixels) on a screen of size screen.
  PresentationFit(const QRect& strip, QSize screen);

  // The strip's rectangle on the screen; empty when there is no strip or no screen.
  QRect target() const { return onScreen; }
  // The strip's rectangle in the view it is taken from.
  QRect source() const { return strip; }
  // Screen pixels a view pixel spans, across and down.
  double scaleX() const;
  double scaleY() const;
  // The screen pixels a change of the view's rectangle r can reach: r within the strip,
  // mapped, with one view pixel more each side for a filter, within the target.
  QRect screenRect(const QRect& r) const;

private:
  QRect strip;
  QRect onScreen;
};
