#pragma once
#include <linux/videodev2.h>

#include <string>

// The few V4L2 control requests the settings need, ioctl-shaped so a test can answer them.
// Each returns 0 on success or the errno value the device gave.
class V4l2ControlDevice {
public:
  virtual ~V4l2ControlDevice() = default;

  // The device node, for messages.
  virtual std::string node() const = 0;
  // VIDIOC_QUERY_EXT_CTRL: one control, or the next one with V4L2_CTRL_FLAG_NEXT_CTRL in id.
  virtual int queryControl(v4l2_query_ext_ctrl& query) = 0;
  // VIDIOC_QUERYMENU: one entry of a menu control.
  virtual int queryMenu(v4l2_querymenu& entry) = 0;
  // VIDIOC_G_CTRL: the current value of a control.
  virtual int getControl(v4l2_control& control) = 0;
  // VIDIOC_S_CTRL: sets a control.
  virtual int setControl(v4l2_control& control) = 0;
};
