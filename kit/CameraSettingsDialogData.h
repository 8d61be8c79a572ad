#pragma once
#include <memory>
#include <string>

class CameraControls;

// What the settings dialog shows and changes: the open source's controls, read just before
// it opens, and the device they belong to. Changes go straight to the source.
struct CameraSettingsDialogData {
  std::shared_ptr<CameraControls> controls;  // never null
  std::string deviceName;
};
