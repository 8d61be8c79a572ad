/*
 * Lists the video sources that GStreamer's device monitor finds, with name, node and device
 * handle, and can print or search that list. The list is a snapshot: later plugging does not
 * change it, and its handles keep their devices alive.
 */
#include "GstDeviceLister.h"

#include <cstdio>

namespace {

const char* const kRule = "-------------------------------------\n";

std::string displayName(GstDevice* device) {
  // The name is a new string that the caller must free, which GCharPtr does; a null name becomes
  // an empty one.
  GCharPtr name(gst_device_get_display_name(device));
  return name ? std::string(name.get()) : std::string();
}

// V4L2 devices carry their node under one of these names, depending on the provider.
std::string deviceNode(GstDevice* device) {
  GstStructurePtr properties(gst_device_get_properties(device));
  if (!properties) return "";
  for (const char* field : {"device.path", "api.v4l2.path"}) {
    // The text belongs to the structure, so it is copied into the result before properties is
    // released.
    const gchar* value = gst_structure_get_string(properties.get(), field);
    if (value != nullptr) return value;
  }
  return "";
}

}  // namespace

std::vector<CaptureDevice> GstDeviceLister::list() {
  std::vector<CaptureDevice> devices;
  GstDeviceMonitorPtr monitor(gst_device_monitor_new());
  // Without a monitor the result is the same empty list as with no cameras.
  if (!monitor) return devices;
  gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
  // Without start() the monitor probes the providers once, which is all a listing needs.
  GList* found = gst_device_monitor_get_devices(monitor.get());
  for (GList* item = found; item != nullptr; item = item->next) {
    // The returned list gives a reference to each device, taken over here. That is why g_list_free
    // below frees only the list's links.
    GstDevicePtr device(GST_DEVICE(item->data));
    CaptureDevice entry;
    entry.name = displayName(device.get());
    entry.node = deviceNode(device.get());
    entry.device = std::move(device);
    devices.push_back(std::move(entry));
  }
  g_list_free(found);
  return devices;
}

void GstDeviceLister::print(const std::vector<CaptureDevice>& devices) {
  std::printf("%s", kRule);
  std::printf("listing available capture devices\n");
  for (size_t i = 0; i < devices.size(); ++i) {
    std::printf("device[%d] %s - %s\n", static_cast<int>(i), devices[i].name.c_str(),
                devices[i].node.c_str());
  }
  std::printf("%s", kRule);
  std::fflush(stdout);
}

std::string GstDeviceLister::nameOfNode(const std::vector<CaptureDevice>& devices,
                                        const std::string& node) {
  // The first exact match wins, and an unknown node gives an empty name.
  for (const CaptureDevice& device : devices) {
    if (device.node == node) return device.name;
  }
  return "";
}
