#pragma once
#include <string>

#include "GstHandles.h"

// One video source the device monitor found.
struct CaptureDevice {
  std::string name;     // display name
  std::string node;     // device node such as /dev/video0, empty when unknown
  GstDevicePtr device;  // the monitor's device, used to make its source element
};
