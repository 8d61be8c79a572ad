#pragma once
#include <vector>

#include "CaptureDevice.h"

// Finds the video sources on this machine through GstDeviceMonitor.
class GstDeviceLister {
public:
  // The kind, names and stable id of a device the monitor gives.
  static CaptureDevice describe(GstDevicePtr device);
  // A copy holding its own reference to the same device.
  static CaptureDevice share(const CaptureDevice& device);
  // The USB port and ids of the camera behind a V4L2 node, as libcamera ends its id with
  // them ("2.4:1.0-046d:0825"), read from sysfs; empty for a camera not on USB.
  static std::string usbInterface(const std::string& node, const std::string& sysfs = "/sys");
  // The "Video/Source" devices of every provider in the monitor's order, each camera once
  // (DeviceMerge); GStreamer must be initialised.
  static std::vector<CaptureDevice> list();
  // The display name the monitor gives a device node, empty when none matches.
  static std::string nameOfNode(const std::vector<CaptureDevice>& devices, const std::string& node);
};
