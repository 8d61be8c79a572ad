#include "GstDeviceLister.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>

#include "DeviceMerge.h"

namespace {

std::string displayName(GstDevice* device) {
  GCharPtr name(gst_device_get_display_name(device));
  return name ? std::string(name.get()) : std::string();
}

const char* property(const GstStructure* properties, const char* field) {
  return properties == nullptr ? nullptr : gst_structure_get_string(properties, field);
}

CaptureDevice::Kind kindOf(GstDevice* device, const GstStructure* properties) {
  using Kind = CaptureDevice::Kind;
  // The structure's name is tested before device.path, so a PipeWire device that also carries a
  // path still counts as PipeWire.
  if (properties != nullptr && gst_structure_has_name(properties, "pipewire-proplist")) {
    return Kind::PipeWire;
  }
  // The libcamera provider gives its devices no properties: only their type tells them.
  if (g_strcmp0(G_OBJECT_TYPE_NAME(device), "GstLibcameraDevice") == 0) return Kind::Libcamera;
  if (property(properties, "device.path") != nullptr) return Kind::V4l2;
  return Kind::Other;
}

// V4L2 devices carry their node under one of these names, depending on the provider.
std::string deviceNode(const GstStructure* properties) {
  // The order matters when both fields are present: device.path wins.
  for (const char* field : {"device.path", "api.v4l2.path"}) {
    if (const char* value = property(properties, field)) return value;
  }
  const char* objectPath = property(properties, "object.path");
  // Skips the five characters of "v4l2:" and keeps the slash, so "v4l2:/dev/video0" gives
  // "/dev/video0".
  if (objectPath != nullptr && g_str_has_prefix(objectPath, "v4l2:/")) return objectPath + 5;
  return "";
}

// With a null buffer realpath allocates its result with malloc, hence the std::free deleter. A
// path that does not resolve gives an empty string.
std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// Closes a folder listing (a function object: closedir's own attributes cannot ride on a
// pointer type).
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// udev names each camera under /dev/v4l/by-id after its bus, maker, model and serial:
// unlike /dev/videoN, that name stays the same from one plug or boot to the next.
std::string byIdName(const std::string& node) {
  const std::string folder = "/dev/v4l/by-id";
  const std::string target = resolved(node);
  if (target.empty()) return "";
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return "";
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (resolved(folder + "/" + name) == target) return name;
  }
  return "";
}

}  // namespace

// For "/dev/video0" the device link may resolve to a path ending in "/1-2.4:1.0". The part after
// the dash, "2.4:1.0", is joined to the ids "046d:0825" and gives "2.4:1.0-046d:0825"; the bus
// number before the dash is left out.
std::string GstDeviceLister::usbInterface(const std::string& node, const std::string& sysfs) {
  const size_t slash = node.rfind('/');
  if (node.empty() || slash == std::string::npos) return "";
  // The video node's device is the USB interface, named bus-ports:config.interface.
  const std::string interfacePath =
      resolved(sysfs + "/class/video4linux/" + node.substr(slash + 1) + "/device");
  const size_t nameStart = interfacePath.rfind('/');
  // The search starts at the last path component, so a dash in a parent folder's name is not taken
  // for the one after the bus number.
  const size_t dash = interfacePath.find('-', nameStart == std::string::npos ? 0 : nameStart);
  if (interfacePath.empty() || dash == std::string::npos) return "";
  std::string ids;
  // The interface's parent folder is the USB device, which holds the ids. A device whose parent
  // lacks these files yields an empty result.
  for (const char* file : {"/../idVendor", "/../idProduct"}) {
    std::ifstream in(interfacePath + file);
    std::string value;
    if (!std::getline(in, value) || value.empty()) return "";
    ids += (ids.empty() ? "" : ":") + value;
  }
  return interfacePath.substr(dash + 1) + "-" + ids;
}

CaptureDevice GstDeviceLister::describe(GstDevicePtr device) {
  CaptureDevice entry;
  GstStructurePtr properties(gst_device_get_properties(device.get()));
  entry.kind = kindOf(device.get(), properties.get());
  entry.name = displayName(device.get());
  entry.node = deviceNode(properties.get());
  if (!entry.node.empty()) {
    entry.id = byIdName(entry.node);
    entry.usbInterface = usbInterface(entry.node);
  }
  // A libcamera device has no properties to read an id from, so its display name serves as the
  // libcamera id.
  if (entry.kind == CaptureDevice::Kind::Libcamera) entry.libcameraId = entry.name;
  if (entry.kind == CaptureDevice::Kind::PipeWire) {
    if (const char* camera = property(properties.get(), "api.libcamera.path")) {
      entry.libcameraId = camera;
    }
    const char* nodeName = property(properties.get(), "node.name");
    // A PipeWire node name becomes the id when there is neither a by-id name nor a device node. It
    // is set before the libcamera fallback below and so takes precedence over it.
    if (entry.id.empty() && entry.node.empty() && nodeName != nullptr) {
      entry.id = std::string("pipewire:") + nodeName;
    }
  }
  if (entry.id.empty() && !entry.libcameraId.empty()) entry.id = "libcamera:" + entry.libcameraId;
  // Last resort: two devices with the same display name then share an id.
  if (entry.id.empty()) entry.id = entry.name;
  // Moved last, because the calls above still read the device through this handle.
  entry.device = std::move(device);
  return entry;
}

// The owning device handle cannot be copied, so the fields are copied one by one; a field added to
// CaptureDevice has to be added here too.
CaptureDevice GstDeviceLister::share(const CaptureDevice& device) {
  CaptureDevice copy;
  copy.kind = device.kind;
  copy.name = device.name;
  copy.node = device.node;
  copy.id = device.id;
  copy.libcameraId = device.libcameraId;
  copy.usbInterface = device.usbInterface;
  if (device.device) copy.device.reset(GST_DEVICE(gst_object_ref(device.device.get())));
  return copy;
}

std::vector<CaptureDevice> GstDeviceLister::list() {
  std::vector<CaptureDevice> devices;
  GstDeviceMonitorPtr monitor(gst_device_monitor_new());
  if (!monitor) return devices;
  gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
  // Providers hide one another's cameras by whole provider; DeviceMerge does it camera by camera.
  gst_device_monitor_set_show_all_devices(monitor.get(), TRUE);
  // Without start() the monitor probes the providers once, which is all a listing needs.
  std::vector<CaptureDevice> all;
  GList* found = gst_device_monitor_get_devices(monitor.get());
  for (GList* item = found; item != nullptr; item = item->next) {
    // The list hands over a reference to each device, which the GstDevicePtr takes. That is why
    // g_list_free below releases just the list's own nodes.
    all.push_back(describe(GstDevicePtr(GST_DEVICE(item->data))));
  }
  g_list_free(found);
  // The flags match the entries of all by index, so nothing may be moved or removed before they
  // are computed.
  const std::vector<bool> hidden = DeviceMerge::hidden(all);
  for (size_t i = 0; i < all.size(); ++i) {
    if (!hidden[i]) devices.push_back(std::move(all[i]));
  }
  return devices;
}

std::string GstDeviceLister::nameOfNode(const std::vector<CaptureDevice>& devices,
                                        const std::string& node) {
  for (const CaptureDevice& device : devices) {
    if (device.node == node) return device.name;
  }
  return "";
}
