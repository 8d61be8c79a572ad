/*
 * Builds a new Slit from the current fields at each call, so a changed direction, width or camera
 * size shows in the next one; the non-const overloads return references, so assigning through them
 * moves the scan itself.
 */
#include "ScanState.h"

Slit ScanState::slit() const { return slitAlong(slitDirection); }

Slit ScanState::slitAlong(SlitDirection direction) const {
  return Slit(direction, slitWidth, FrameSize{camWidth, camHeight});
}

int& ScanState::scanLine(SlitDirection direction) {
  return direction == SlitDirection::Column ? scanColumn : scanRow;
}

int ScanState::scanLine(SlitDirection direction) const {
  return direction == SlitDirection::Column ? scanColumn : scanRow;
}

float& ScanState::scanLinePosition(SlitDirection direction) {
  return direction == SlitDirection::Column ? scanLineX : scanLineY;
}

float ScanState::scanLinePosition(SlitDirection direction) const {
  return direction == SlitDirection::Column ? scanLineX : scanLineY;
}
