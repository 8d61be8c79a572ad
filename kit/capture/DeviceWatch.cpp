#include "DeviceWatch.h"

#include <algorithm>

#include "DeviceMerge.h"
#include "GstDeviceLister.h"
#include "GstRuntime.h"
#include "PipeWireWatch.h"
#include "ProviderRestart.h"

namespace {

const char* const kVideoSources = "Video/Source";
const char* const kPipeWireProvider = "pipewiredeviceprovider";

bool holds(const std::vector<CaptureDevice>& devices, const std::string& id) {
  return std::any_of(devices.begin(), devices.end(),
                     [&id](const CaptureDevice& device) { return device.id == id; });
}

}  // namespace

DeviceWatch::DeviceWatch() = default;

DeviceWatch::~DeviceWatch() {
  // A restart under way ends first: it stops and starts a provider the monitor shares.
  pipewireRestart.reset();
  const bool daemonWentAway = daemon && daemon->losses() > 0;
  daemon.reset();
  if (!watching) return;
  // At exit the process ends the providers' threads itself. Stopping PipeWire's provider
  // after one of its cameras was opened and then went away aborts the program in Debian 12's
  // plug-in (0.3.65: its loop thread finds its heap damaged as it ends), now and then once
  // its daemon went away under it: that monitor is left running rather than stopped.
  if (GstRuntime::isClosed() || daemonWentAway) {
    static_cast<void>(monitor.release());
    return;
  }
  gst_device_monitor_stop(monitor.get());
}

bool DeviceWatch::start(std::string& reason) {
  monitor.reset(gst_device_monitor_new());
  gst_device_monitor_add_filter(monitor.get(), kVideoSources, nullptr);
  // Providers hide one another's cameras by whole provider; DeviceMerge does it camera by camera.
  gst_device_monitor_set_show_all_devices(monitor.get(), TRUE);
  // Followed from before the monitor starts: a daemon that comes or goes meanwhile counts.
  followPipeWire();
  watching = gst_device_monitor_start(monitor.get()) != FALSE;
  if (!watching) {
    reason = "no device provider can watch for video sources";
    pipewireRestart.reset();
    daemon.reset();
    monitor.reset();
    current = GstDeviceLister::list();
    return false;
  }
  bus.reset(gst_device_monitor_get_bus(monitor.get()));
  // Started, the monitor lists what its providers announced; the bus repeats those.
  GList* found = gst_device_monitor_get_devices(monitor.get());
  for (GList* item = found; item != nullptr; item = item->next) {
    all.push_back(GstDeviceLister::describe(GstDevicePtr(GST_DEVICE(item->data))));
  }
  g_list_free(found);
  showMerged();
  return true;
}

const CaptureDevice* DeviceWatch::find(const std::string& id) const {
  for (const CaptureDevice& device : current) {
    if (device.id == id) return &device;
  }
  return nullptr;
}

// Only when the monitor holds PipeWire's provider, which is the one its factory gives.
void DeviceWatch::followPipeWire() {
  GCharPtrArray providers(gst_device_monitor_get_providers(monitor.get()));
  bool held = false;
  for (gchar** name = providers.get(); name != nullptr && *name != nullptr; ++name) {
    held = held || g_strcmp0(*name, kPipeWireProvider) == 0;
  }
  GstDeviceProviderPtr provider(held ? gst_device_provider_factory_get_by_name(kPipeWireProvider)
                                     : nullptr);
  if (!provider) return;
  daemon = std::make_unique<PipeWireWatch>();
  if (!daemon->start()) {
    daemon.reset();
    return;
  }
  pipewireRestart = std::make_unique<ProviderRestart>(std::move(provider));
}

// The cameras of a daemon that went away (or was replaced) are gone, though its provider,
// still talking to the old daemon, never says so.
bool DeviceWatch::dropDaemonDevices(std::vector<GstDevice*>& removed) {
  if (!daemon) return false;
  const unsigned losses = daemon->losses();
  const unsigned arrivals = daemon->arrivals();
  if (losses == seenLosses && arrivals == seenArrivals) {
    pipewireRestart->poll();
    return false;
  }
  const bool arrived = arrivals != seenArrivals;
  seenLosses = losses;
  seenArrivals = arrivals;
  for (auto known = all.begin(); known != all.end();) {
    if (known->kind != CaptureDevice::Kind::PipeWire) {
      ++known;
      continue;
    }
    removed.push_back(known->device.get());
    known = all.erase(known);
  }
  if (arrived) pipewireRestart->request();
  return true;
}

std::vector<DeviceWatch::Change> DeviceWatch::poll() {
  std::vector<Change> changes;
  if (!bus) return changes;
  const auto types =
      static_cast<GstMessageType>(GST_MESSAGE_DEVICE_ADDED | GST_MESSAGE_DEVICE_REMOVED);
  std::vector<GstDevice*> removed;
  bool any = dropDaemonDevices(removed);
  // PipeWire's cameras are taken once its provider has started: it is still making them.
  const bool restarting = pipewireRestart && pipewireRestart->busy();
  while (GstMessagePtr message{restarting ? nullptr : gst_bus_pop_filtered(bus.get(), types)}) {
    GstDevice* device = nullptr;
    if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_DEVICE_ADDED) {
      gst_message_parse_device_added(message.get(), &device);
      // Starting repeats on the bus what the first listing already holds.
      if (!isKnown(device)) add(device);
    } else {
      gst_message_parse_device_removed(message.get(), &device);
      if (remove(device)) removed.push_back(device);
    }
    gst_object_unref(device);
    any = true;
  }
  if (!any) return changes;
  // Held until the end: the removed devices' objects stay alive, so their addresses compare.
  std::vector<CaptureDevice> before;
  before.swap(current);
  showMerged();
  // A camera whose shown device went is gone, even when another comes in its place (plugged
  // in again, or offered by another provider): whatever was open on the old one is dead.
  auto replaced = [&](const std::string& id) {
    return std::any_of(before.begin(), before.end(), [&](const CaptureDevice& shown) {
      return shown.id == id &&
             std::find(removed.begin(), removed.end(), shown.device.get()) != removed.end();
    });
  };
  for (const CaptureDevice& device : before) {
    if (!holds(current, device.id) || replaced(device.id)) {
      changes.push_back(Change{false, device.id, device.name});
    }
  }
  for (const CaptureDevice& device : current) {
    if (!holds(before, device.id) || replaced(device.id)) {
      changes.push_back(Change{true, device.id, device.name});
    }
  }
  return changes;
}

bool DeviceWatch::isKnown(GstDevice* device) const {
  return std::any_of(all.begin(), all.end(),
                     [device](const CaptureDevice& known) { return known.device.get() == device; });
}

void DeviceWatch::add(GstDevice* device) {
  all.push_back(GstDeviceLister::describe(GstDevicePtr(GST_DEVICE(gst_object_ref(device)))));
}

// The device that went is the object that came: its by-id link may already be gone.
bool DeviceWatch::remove(GstDevice* device) {
  auto same = [device](const CaptureDevice& known) { return known.device.get() == device; };
  auto found = std::find_if(all.begin(), all.end(), same);
  if (found == all.end()) return false;
  all.erase(found);
  return true;
}

void DeviceWatch::showMerged() {
  current.clear();
  const std::vector<bool> hidden = DeviceMerge::hidden(all);
  for (size_t i = 0; i < all.size(); ++i) {
    if (!hidden[i]) current.push_back(GstDeviceLister::share(all[i]));
  }
}
