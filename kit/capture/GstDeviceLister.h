#pragma once
#include <vector>

#include "CaptureDevice.h"

// Finds the video sources on this machine through GstDeviceMonitor.
class GstDeviceLister {
public:
  // The names and stable id of a device the monitor gives.
  static CaptureDevice describe(GstDevicePtr device);
  // The "Video/Source" devices in the monitor's order; GStreamer must be initialised.
  static std::vector<CaptureDevice> list();
  // The display name the monitor gives a device node, empty when none matches.
  static std::string nameOfNode(const std::vector<CaptureDevice>& devices, const std::string& node);
};
