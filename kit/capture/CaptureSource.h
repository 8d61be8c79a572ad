#pragma once
#include <string>

#include "GstHandles.h"

// A source element ready to put in front of the capture pipeline.
struct CaptureSource {
  GstElementPtr element;     // null when the source could not be made
  std::string deviceName;    // the name stored settings are kept under
  bool isFile = false;       // a file plays again from the start when it ends
  std::string controlsNode;  // the V4L2 node whose controls a source other than v4l2src
                             // reaches (PipeWire serving a V4L2 camera); empty when none
};
