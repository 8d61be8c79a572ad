#pragma once

// What the engine needs of the control panel: a read-out of the strip row being written.
class ControlPanel {
public:
  virtual ~ControlPanel() {}
  // Shows the strip row number that the current camera frame writes.
  virtual void setPositionX(float value) = 0;
};

// The control panel, once the host has made one; null until then (reports are dropped).
extern ControlPanel* gui;
