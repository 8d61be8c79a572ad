#pragma once
#include <string>

#include "GstHandles.h"

// One video source the device monitor found.
struct CaptureDevice {
  std::string name;     // display name
  std::string node;     // device node such as /dev/video0, empty when unknown
  std::string id;       // stays the same across plugs and boots: its /dev/v4l/by-id name or,
                        // failing that, its display name
  GstDevicePtr device;  // the monitor's device, used to make its source element
};
