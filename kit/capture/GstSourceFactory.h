#pragma once
#include <string>
#include <vector>

#include "CaptureDevice.h"
#include "CaptureSource.h"

// Makes source elements without ever splicing names into a pipeline description.
class GstSourceFactory {
public:
  // The source a --source text names: a /dev/ node, an existing file, else a description.
  static CaptureSource fromOverride(const std::string& text,
                                    const std::vector<CaptureDevice>& devices, std::string& reason);
  // True when text reads as a file's path rather than a description: it holds a "/" or
  // ends in a video file's extension, has no "!", and its first word is no GStreamer
  // element's name.
  static bool namesAFile(const std::string& text);
  // The source element of a device the monitor listed.
  static CaptureSource fromDevice(const CaptureDevice& device, std::string& reason);
  // Sets the name a device's settings are stored under (display name, "-", its node or
  // stable id) and, for a V4L2 camera another provider serves, the node of its controls.
  static void name(const CaptureDevice& device, CaptureSource& source);

private:
  static CaptureSource fromNode(const std::string& node, const std::vector<CaptureDevice>& devices,
                                std::string& reason);
  static CaptureSource fromFile(const std::string& path, std::string& reason);
  static CaptureSource fromDescription(const std::string& text, std::string& reason);
};
