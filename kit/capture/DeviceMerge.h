#pragma once
#include <vector>

#include "CaptureDevice.h"

// One camera may be offered by several providers at once: V4L2 and PipeWire (which serves
// V4L2 cameras to the desktop), or V4L2 and libcamera (which also drives USB cameras). Each
// camera is listed once: PipeWire's offer before the others, as the desktop intends, and a
// V4L2 camera's own node before libcamera's copy of it, which lacks its controls.
class DeviceMerge {
public:
  // For each device in all, true when another entry stands for the same camera.
  static std::vector<bool> hidden(const std::vector<CaptureDevice>& all);
};
