#pragma once
#include <string>

#include "GstHandles.h"

// One video source the device monitor found.
struct CaptureDevice {
  // Which device provider offers it: each names and opens its cameras its own way.
  enum class Kind { V4l2, PipeWire, Libcamera, Other };

  Kind kind = Kind::Other;
  std::string name;          // display name
  std::string node;          // V4L2 device node such as /dev/video0 (also of a PipeWire camera
                             // that V4L2 serves), empty when there is none
  std::string id;            // stays the same across plugs and boots: its /dev/v4l/by-id name,
                             // "pipewire:" and the node's name, "libcamera:" and the camera's
                             // id, or failing all that its display name
  std::string libcameraId;   // the libcamera camera it is (or a PipeWire node serves), or empty
  std::string usbInterface;  // a V4L2 USB camera's port and ids ("2.4:1.0-046d:0825"), the end
                             // of libcamera's id for the same camera; empty when unknown
  GstDevicePtr device;       // the monitor's device, used to make its source element

  // What follows the display name in the key its stored settings go under: the V4L2 node;
  // for a PipeWire or libcamera camera without one, its stable id (other sources keep the
  // empty node they always had).
  std::string input() const {
    const bool namedById = kind == Kind::PipeWire || kind == Kind::Libcamera;
    return node.empty() && namedById ? id : node;
  }
};
