#pragma once
#include "Slit.h"

// How the slit lies and where the scan stands: what the strip scanner reads and moves at
// every frame and what the operator's choices change. testApp holds it as public members
// of its own, under the names its callers use; the scanner and the operator input work on
// it by reference, so a scan without a window needs nothing more than one of these.
class ScanState {
public:
  // The slit as it lies now, on frames of the camera's size; slitAlong lays it the other way.
  Slit slit() const;
  Slit slitAlong(SlitDirection direction) const;
  bool columnSlit() const { return slitDirection == SlitDirection::Column; }
  // The line chosen along direction: scanRow or scanColumn.
  int& scanLine(SlitDirection direction);
  int scanLine(SlitDirection direction) const;
  // The position the slit samples from along direction (scanLineY or scanLineX): the
  // chosen line, or the travelling line while bMoveScanLine is on.
  float& scanLinePosition(SlitDirection direction);
  float scanLinePosition(SlitDirection direction) const;

  // The scan line travels across the frame in step with the strip line.
  bool bMoveScanLine = false;
  float scanLineY = 0.0f;
  // The camera row sampled while the scan line does not travel: the middle unless chosen.
  int scanRow = 0;
  // The strip line (row, or column for a column slit) the newest frame was written to.
  int rowIndex = 0;
  SlitDirection slitDirection = SlitDirection::Row;
  // Camera lines each frame gives, and strip lines the strip advances by.
  int slitWidth = 1;
  // The camera column sampled by a column slit while the line does not travel.
  int scanColumn = 0;
  float scanLineX = 0.0f;
  // The frames' size, and the strip's, which follows from it and the slit.
  int camWidth = 0;
  int camHeight = 0;
  int stripWidth = 0;
  int stripHeight = 0;
};
