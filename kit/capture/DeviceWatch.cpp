#include "DeviceWatch.h"

#include <algorithm>

#include "GstDeviceLister.h"

namespace {

const char* const kVideoSources = "Video/Source";

}  // namespace

DeviceWatch::DeviceWatch() = default;

DeviceWatch::~DeviceWatch() {
  if (watching) gst_device_monitor_stop(monitor.get());
}

bool DeviceWatch::start(std::string& reason) {
  monitor.reset(gst_device_monitor_new());
  gst_device_monitor_add_filter(monitor.get(), kVideoSources, nullptr);
  watching = gst_device_monitor_start(monitor.get()) != FALSE;
  if (!watching) {
    reason = "no device provider can watch for video sources";
    monitor.reset();
    current = GstDeviceLister::list();
    return false;
  }
  bus.reset(gst_device_monitor_get_bus(monitor.get()));
  // Started, the monitor lists what its providers announced; the bus repeats those.
  GList* found = gst_device_monitor_get_devices(monitor.get());
  for (GList* item = found; item != nullptr; item = item->next) {
    current.push_back(GstDeviceLister::describe(GstDevicePtr(GST_DEVICE(item->data))));
  }
  g_list_free(found);
  return true;
}

const CaptureDevice* DeviceWatch::find(const std::string& id) const {
  for (const CaptureDevice& device : current) {
    if (device.id == id) return &device;
  }
  return nullptr;
}

std::vector<DeviceWatch::Change> DeviceWatch::poll() {
  std::vector<Change> changes;
  if (!bus) return changes;
  const auto types = static_cast<GstMessageType>(GST_MESSAGE_DEVICE_ADDED |
                                                 GST_MESSAGE_DEVICE_REMOVED);
  while (GstMessagePtr message{gst_bus_pop_filtered(bus.get(), types)}) {
    GstDevice* device = nullptr;
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_DEVICE_ADDED) {
      gst_message_parse_device_added(message.get(), &device);
      // Starting repeats on the bus what the first listing already holds.
      if (!isListed(device)) changes.push_back(add(device));
    } else {
      gst_message_parse_device_removed(message.get(), &device);
      changes.push_back(remove(device));
    }
    gst_object_unref(device);
  }
  return changes;
}

bool DeviceWatch::isListed(GstDevice* device) const {
  return std::any_of(current.begin(), current.end(),
                     [device](const CaptureDevice& known) { return known.device.get() == device; });
}

DeviceWatch::Change DeviceWatch::add(GstDevice* device) {
  CaptureDevice entry =
      GstDeviceLister::describe(GstDevicePtr(GST_DEVICE(gst_object_ref(device))));
  Change change{true, entry.id, entry.name};
  current.push_back(std::move(entry));
  return change;
}

// The device that went is the object that came: its by-id link may already be gone.
DeviceWatch::Change DeviceWatch::remove(GstDevice* device) {
  auto same = [device](const CaptureDevice& known) { return known.device.get() == device; };
  auto found = std::find_if(current.begin(), current.end(), same);
  if (found == current.end()) {
    CaptureDevice entry =
        GstDeviceLister::describe(GstDevicePtr(GST_DEVICE(gst_object_ref(device))));
    return Change{false, entry.id, entry.name};
  }
  Change change{false, found->id, found->name};
  current.erase(found);
  return change;
}
