#include "GstDeviceLister.h"

#include <cstdlib>
#include <dirent.h>
#include <memory>

namespace {

std::string displayName(GstDevice* device) {
  GCharPtr name(gst_device_get_display_name(device));
  return name ? std::string(name.get()) : std::string();
}

// V4L2 devices carry their node under one of these names, depending on the provider.
std::string deviceNode(GstDevice* device) {
  GstStructurePtr properties(gst_device_get_properties(device));
  if (!properties) return "";
  for (const char* field : {"device.path", "api.v4l2.path"}) {
    const gchar* value = gst_structure_get_string(properties.get(), field);
    if (value != nullptr) return value;
  }
  return "";
}

std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// udev names each camera under /dev/v4l/by-id after its bus, maker, model and serial:
// unlike /dev/videoN, that name stays the same from one plug or boot to the next.
std::string byIdName(const std::string& node) {
  const std::string folder = "/dev/v4l/by-id";
  const std::string target = resolved(node);
  if (target.empty()) return "";
  std::unique_ptr<DIR, decltype(&closedir)> dir(opendir(folder.c_str()), &closedir);
  if (!dir) return "";
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (resolved(folder + "/" + name) == target) return name;
  }
  return "";
}

}  // namespace

CaptureDevice GstDeviceLister::describe(GstDevicePtr device) {
  CaptureDevice entry;
  entry.name = displayName(device.get());
  entry.node = deviceNode(device.get());
  entry.id = entry.node.empty() ? "" : byIdName(entry.node);
  if (entry.id.empty()) entry.id = entry.name;
  entry.device = std::move(device);
  return entry;
}

std::vector<CaptureDevice> GstDeviceLister::list() {
  std::vector<CaptureDevice> devices;
  GstDeviceMonitorPtr monitor(gst_device_monitor_new());
  if (!monitor) return devices;
  gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
  // Without start() the monitor probes the providers once, which is all a listing needs.
  GList* found = gst_device_monitor_get_devices(monitor.get());
  for (GList* item = found; item != nullptr; item = item->next) {
    devices.push_back(describe(GstDevicePtr(GST_DEVICE(item->data))));
  }
  g_list_free(found);
  return devices;
}

std::string GstDeviceLister::nameOfNode(const std::vector<CaptureDevice>& devices,
                                        const std::string& node) {
  for (const CaptureDevice& device : devices) {
    if (device.node == node) return device.name;
  }
  return "";
}
