#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CameraChoice.h"
#include "FrameSize.h"

class CameraControls;

// What the settings dialog shows and changes: the open source's controls, read just before
// it opens, and the device they belong to. Changes go straight to the source.
struct CameraSettingsDialogData {
  std::shared_ptr<CameraControls> controls;  // never null
  std::string deviceName;
  std::vector<CameraChoice> cameras;  // what the dialog offers to switch to; may be empty
  std::string cameraId;               // the one in use
  // Records another camera chosen; the dialog then closes, and opens again on that camera.
  std::function<void(const std::string& id)> chooseCamera;
  // One line shown above the controls when they are not the camera's own; may be empty.
  std::string notice;
  std::vector<FrameSize> sizes;  // the frame sizes the source offers, largest first; may be empty
  FrameSize size;                // the one in use; zero when unknown, and then no size is shown
  bool sizeFixed = false;        // fixed for this run: no other can be chosen
  // Records another size chosen; it is kept, and the camera opened at it, only on OK.
  std::function<void(const FrameSize& size)> chooseSize;
};
