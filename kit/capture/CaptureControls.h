#pragma once
#include <memory>
#include <string>

#include "CameraControls.h"
#include "GstHandles.h"

class GstCapture;

// Picks the controls of a running capture: a V4L2 camera's own (through v4l2src or, for a
// V4L2 camera that another provider serves, its node), else the colour balance.
class CaptureControls {
public:
  // The controls of capture, not yet read; null (reason set) when it offers none.
  static std::unique_ptr<CameraControls> open(const GstCapture& capture, std::string& reason);

private:
  static std::string v4l2Node(GstElement* source, std::string& reason);
};
