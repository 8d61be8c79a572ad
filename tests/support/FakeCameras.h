#pragma once
#include <gst/gst.h>

#include <string>
#include <vector>

// One camera of the fake device provider.
struct FakeCameraEntry {
  std::string name;
  std::string node;
  bool broken = false;               // makes a V4L2 source that cannot open
  std::string pattern = "ball";      // the videotestsrc pattern it shows
  std::string caps = "video/x-raw";  // what its device says it can give
};

// A device provider standing in for the V4L2 cameras this machine lacks. Each "camera"
// makes a live test source (or a V4L2 source that fails), and can be plugged in and pulled
// out while a device monitor watches, as udev would announce it.
class FakeCameras {
public:
  // Lists these cameras until it goes away.
  explicit FakeCameras(std::vector<FakeCameraEntry> cameras);
  ~FakeCameras();
  FakeCameras(const FakeCameras&) = delete;
  FakeCameras& operator=(const FakeCameras&) = delete;

  // Announces a camera plugged in.
  void plug(const FakeCameraEntry& camera);
  // Announces the named camera pulled out; false when no started monitor holds it.
  bool unplug(const std::string& name);
  // The source element last made for the named camera, null when none was.
  GstElement* lastSource(const std::string& name) const;
};
