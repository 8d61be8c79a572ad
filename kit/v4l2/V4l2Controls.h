#pragma once
#include <map>
#include <memory>

#include "CameraControls.h"
#include "V4l2ControlDevice.h"

// A V4L2 device's own controls: integers, booleans and menus that can be read.
// Write-only, disabled and other kinds of controls are left out.
class V4l2Controls : public CameraControls {
public:
  // The controls of the node; null (reason set) when it cannot be opened.
  static std::unique_ptr<V4l2Controls> open(const std::string& node, std::string& reason);
  // The controls answered by device.
  explicit V4l2Controls(std::unique_ptr<V4l2ControlDevice> device);

  // The device node.
  std::string where() const override { return device->node(); }

protected:
  bool readAll(std::vector<CameraControl>& controls, std::string& reason) override;
  bool write(const CameraControl& control, int value, std::string& reason) override;

private:
  int queryNext(uint32_t after, v4l2_query_ext_ctrl& query);
  bool describe(const v4l2_query_ext_ctrl& query, CameraControl& control);
  bool readMenu(const v4l2_query_ext_ctrl& query, CameraControl& control);
  bool readValue(CameraControl& control, std::string& reason);
  std::string groupOf(uint32_t id) const;
  static std::string errorText(const char* what, const std::string& name, int error);

  std::unique_ptr<V4l2ControlDevice> device;
  std::map<uint32_t, std::string> classNames;  // of the other classes, as the device names them
};
