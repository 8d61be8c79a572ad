/*
 * Carries control requests to a V4L2 node as ioctls on a descriptor the object owns; the query,
 * get and set methods all go through request(), so they share its retry and error result.
 */
#include "V4l2NodeDevice.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::unique_ptr<V4l2NodeDevice> V4l2NodeDevice::open(const std::string& node, std::string& reason) {
  // Non-blocking: the capture has the node open too, and a control request must never wait.
  int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  // The constructor is private, out of std::make_unique's reach, hence the plain new. It only gets
  // a descriptor that opened, so the destructor can close it unchecked.
  return std::unique_ptr<V4l2NodeDevice>(new V4l2NodeDevice(node, fd));
}

V4l2NodeDevice::V4l2NodeDevice(std::string node, int fd) : path(std::move(node)), fd(fd) {}

V4l2NodeDevice::~V4l2NodeDevice() { ::close(fd); }

int V4l2NodeDevice::request(unsigned long code, void* argument) {
  int result;
  do {
    result = ::ioctl(fd, code, argument);
  } while (result < 0 && errno == EINTR);
  // Callers get the error as a positive number: -1 with errno EINVAL comes back as EINVAL, and any
  // non-negative ioctl result as 0.
  return result < 0 ? errno : 0;
}

int V4l2NodeDevice::queryControl(v4l2_query_ext_ctrl& query) {
  return request(VIDIOC_QUERY_EXT_CTRL, &query);
}

int V4l2NodeDevice::queryMenu(v4l2_querymenu& entry) { return request(VIDIOC_QUERYMENU, &entry); }

int V4l2NodeDevice::getControl(v4l2_control& control) { return request(VIDIOC_G_CTRL, &control); }

int V4l2NodeDevice::setControl(v4l2_control& control) { return request(VIDIOC_S_CTRL, &control); }
