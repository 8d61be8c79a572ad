/*
 * Marks the entries of a device list that repeat a camera a preferred provider also offers. Each
 * entry is checked against the others by V4L2 node, libcamera id or USB port and ids, and the
 * answers keep the list's order. An empty value matches nothing.
 */
#include "DeviceMerge.h"

#include <algorithm>

namespace {

using Kind = CaptureDevice::Kind;

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool offeredBy(const std::vector<CaptureDevice>& all, Kind kind,
               bool (*same)(const CaptureDevice&, const CaptureDevice&),
               const CaptureDevice& device) {
  // Entries are told apart by address: device must be an element of all, not a copy.
  return std::any_of(all.begin(), all.end(), [&](const CaptureDevice& other) {
    return &other != &device && other.kind == kind && same(other, device);
  });
}

bool sameNode(const CaptureDevice& a, const CaptureDevice& b) {
  return !a.node.empty() && a.node == b.node;
}

bool sameLibcameraCamera(const CaptureDevice& a, const CaptureDevice& b) {
  return !a.libcameraId.empty() && a.libcameraId == b.libcameraId;
}

// libcamera names a USB camera after its controller, port and ids:
// "<controller>-2.4:1.0-046d:0825".
bool isUsbCameraOf(const CaptureDevice& v4l2, const CaptureDevice& camera) {
  // The dash keeps port 2.4 from matching the end of 12.4.
  return !v4l2.usbInterface.empty() && endsWith(camera.libcameraId, "-" + v4l2.usbInterface);
}

// A V4L2 entry hides libcamera's even when hidden itself: the PipeWire entry hiding it stays
// listed.
bool isHidden(const std::vector<CaptureDevice>& all, const CaptureDevice& device) {
  switch (device.kind) {
    case Kind::V4l2: return offeredBy(all, Kind::PipeWire, sameNode, device);
    case Kind::Libcamera:
      return offeredBy(all, Kind::PipeWire, sameLibcameraCamera, device) ||
             offeredBy(all, Kind::V4l2, isUsbCameraOf, device) ||
             offeredBy(all, Kind::PipeWire, isUsbCameraOf, device);
    case Kind::PipeWire:
    case Kind::Other: return false;
  }
  return false;
}

}  // namespace

std::vector<bool> DeviceMerge::hidden(const std::vector<CaptureDevice>& all) {
  std::vector<bool> result;
  result.reserve(all.size());
  for (const CaptureDevice& device : all) result.push_back(isHidden(all, device));
  return result;
}
