#pragma once
#include <memory>
#include <string>

#include "V4l2ControlDevice.h"

// V4L2 control requests on a device node of its own, closed when the object goes.
class V4l2NodeDevice : public V4l2ControlDevice {
public:
  // Opens node; null (reason set) when it cannot be opened.
  static std::unique_ptr<V4l2NodeDevice> open(const std::string& node, std::string& reason);
  ~V4l2NodeDevice() override;
  V4l2NodeDevice(const V4l2NodeDevice&) = delete;
  V4l2NodeDevice& operator=(const V4l2NodeDevice&) = delete;

  // The node it was opened on.
  std::string node() const override { return path; }
  // The requests of V4l2ControlDevice, as ioctls on the node (EINTR retried).
  int queryControl(v4l2_query_ext_ctrl& query) override;
  int queryMenu(v4l2_querymenu& entry) override;
  int getControl(v4l2_control& control) override;
  int setControl(v4l2_control& control) override;

private:
  V4l2NodeDevice(std::string node, int fd);
  int request(unsigned long code, void* argument);

  std::string path;
  int fd = -1;
};
