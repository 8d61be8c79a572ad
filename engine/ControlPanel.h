#pragma once

// What the engine needs of the control panel: a read-out of the strip line being written, and
// the recording switch, which the engine turns off when a recording cannot start or stops.
class ControlPanel {
public:
  virtual ~ControlPanel() {}
  // Shows the number of the strip line (row, or column for a column slit) that the current
  // camera frame writes.
  virtual void setPositionX(float value) = 0;
  // Shows whether the strip is being recorded (a recording can stop by itself).
  virtual void showRecording(bool on) { (void)on; }
  // Shows whether the strip is being recorded as a video (a video can end by itself).
  virtual void showVideoRecording(bool on) { (void)on; }
  // The strip took another size (the camera opened at another frame size).
  virtual void stripResized() {}
};

// The control panel, once the host has made one; null until then (reports are dropped).
extern ControlPanel* gui;
