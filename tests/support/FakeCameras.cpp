/*
 * Registers a GStreamer device provider inside the process and lets tests decide which cameras it
 * lists. A FakeCameras object fills the shared list; probing turns each entry into a device, and a
 * device asked for an element makes a test source or one that fails to open. plug and unplug
 * change the list and also tell the provider, so both a fresh probe and a running monitor see the
 * change. The list and the remembered sources are process-wide, so only one FakeCameras should
 * live at a time.
 */
#include "FakeCameras.h"

#include <map>

namespace {

// GObject types and their callbacks are process-wide; so is what the provider lists.
std::vector<FakeCameraEntry> listed;
// Keyed by display name; each non-null entry holds a reference of its own, dropped when it is
// replaced or when FakeCameras goes away.
std::map<std::string, GstElement*> lastSources;

const char* const kProviderName = "fakecameraprovider";

// GObject casts between a type and its parent by address, so the parent must stay the first member
// here and in the three structs like it.
struct FakeCamera {
  GstDevice parent;
};
struct FakeCameraClass {
  GstDeviceClass parentClass;
};
// The macro generates fake_camera_get_type and expects functions named fake_camera_init and
// fake_camera_class_init, so those names cannot change alone.
G_DEFINE_TYPE(FakeCamera, fake_camera, GST_TYPE_DEVICE)

std::string nameOf(GstDevice* device) {
  gchar* name = gst_device_get_display_name(device);
  std::string text = name != nullptr ? name : "";
  g_free(name);
  return text;
}

// Called by GStreamer when someone asks the device for its element. The entry attached in
// makeDevice decides which source it gets.
GstElement* fakeCameraElement(GstDevice* device, const gchar* name) {
  const auto* entry =
      static_cast<const FakeCameraEntry*>(g_object_get_data(G_OBJECT(device), "entry"));
  GstElement* source = nullptr;
  // A broken camera returns here, before the bookkeeping, so lastSource does not learn of its
  // element.
  if (entry != nullptr && entry->broken) {
    source = gst_element_factory_make("v4l2src", name);
    g_object_set(source, "device", "/dev/video99", nullptr);
    return source;
  }
  source = gst_element_factory_make("videotestsrc", name);
  g_object_set(source, "is-live", TRUE, nullptr);
  if (entry != nullptr)
    gst_util_set_object_arg(G_OBJECT(source), "pattern", entry->pattern.c_str());
  const std::string key = nameOf(device);
  // operator[] adds a null entry for a name not seen before, hence the test. The map takes an
  // extra reference; the caller still gets the new element's own floating one.
  if (lastSources[key] != nullptr) gst_object_unref(lastSources[key]);
  lastSources[key] = GST_ELEMENT(gst_object_ref(source));
  return source;
}

void fake_camera_class_init(FakeCameraClass* klass) {
  GST_DEVICE_CLASS(klass)->create_element = fakeCameraElement;
}
void fake_camera_init(FakeCamera*) {}

// Builds a device carrying the properties a V4L2 one would have, with the node as device.path. The
// caps and the structure made here are released once the device has been built from them.
GstDevice* makeDevice(const FakeCameraEntry& camera) {
  GstCaps* caps = gst_caps_from_string(camera.caps.c_str());
  GstStructure* properties = gst_structure_new("v4l2deviceprovider", "device.path", G_TYPE_STRING,
                                               camera.node.c_str(), nullptr);
  GObject* device = G_OBJECT(g_object_new(fake_camera_get_type(), "display-name",
                                          camera.name.c_str(), "device-class", "Video/Source",
                                          "caps", caps, "properties", properties, nullptr));
  gst_caps_unref(caps);
  gst_structure_free(properties);
  // The device owns a copy of the entry and deletes it when it is destroyed, so it stays valid
  // after the list changes.
  g_object_set_data_full(device, "entry", new FakeCameraEntry(camera),
                         [](gpointer entry) { delete static_cast<FakeCameraEntry*>(entry); });
  return GST_DEVICE(device);
}

struct FakeProvider {
  GstDeviceProvider parent;
};
struct FakeProviderClass {
  GstDeviceProviderClass parentClass;
};
G_DEFINE_TYPE(FakeProvider, fake_provider, GST_TYPE_DEVICE_PROVIDER)

GList* fakeProviderProbe(GstDeviceProvider*) {
  GList* devices = nullptr;
  // Each probe makes new device objects, so two probes never return the same pointers for one
  // camera.
  for (const FakeCameraEntry& camera : listed) devices = g_list_append(devices, makeDevice(camera));
  return devices;
}

void fake_provider_class_init(FakeProviderClass* klass) {
  GST_DEVICE_PROVIDER_CLASS(klass)->probe = fakeProviderProbe;
  gst_device_provider_class_set_static_metadata(GST_DEVICE_PROVIDER_CLASS(klass), "Fake cameras",
                                                "Source/Video", "Test cameras", "tests");
}
void fake_provider_init(FakeProvider*) {}

gboolean registerFakeProvider(GstPlugin* plugin) {
  return gst_device_provider_register(plugin, kProviderName, GST_RANK_PRIMARY,
                                      fake_provider_get_type());
}

// The provider is one object per process, the one every monitor starts.
GstDeviceProvider* provider() {
  // Looked up once and kept, so the first call must come after the provider is registered; a null
  // result would stay for good.
  static GstDeviceProvider* instance = gst_device_provider_factory_get_by_name(kProviderName);
  return instance;
}

}  // namespace

FakeCameras::FakeCameras(std::vector<FakeCameraEntry> cameras) {
  // A static initialiser runs once per process, however many FakeCameras are made. GStreamer must
  // be initialised before a plugin can be registered.
  static const bool registered = [] {
    gst_init(nullptr, nullptr);
    return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "fakecameras",
                                      "Test cameras", registerFakeProvider, "1.0", "LGPL", "tests",
                                      "tests", "tests") == TRUE;
  }();
  if (!registered) g_error("the fake camera provider cannot be registered");
  listed = std::move(cameras);
}

FakeCameras::~FakeCameras() {
  listed.clear();
  for (auto& [name, source] : lastSources) gst_object_unref(source);
  lastSources.clear();
}

void FakeCameras::plug(const FakeCameraEntry& camera) {
  // The list serves later probes; the call after it announces the camera to a monitor already
  // running.
  listed.push_back(camera);
  gst_device_provider_device_add(provider(), makeDevice(camera));
}

bool FakeCameras::unplug(const std::string& name) {
  // Removes only the first entry of that name, and does so even when no started provider holds the
  // device and the result is false.
  for (auto it = listed.begin(); it != listed.end(); ++it) {
    if (it->name == name) {
      listed.erase(it);
      break;
    }
  }
  GList* devices = gst_device_provider_get_devices(provider());
  bool found = false;
  for (GList* item = devices; item != nullptr; item = item->next) {
    GstDevice* device = GST_DEVICE(item->data);
    // Started, the provider hands out the very objects it announced.
    if (!found && nameOf(device) == name && gst_object_get_parent(GST_OBJECT(device)) != nullptr) {
      gst_object_unref(gst_object_get_parent(GST_OBJECT(device)));
      gst_device_provider_device_remove(provider(), device);
      found = true;
    }
  }
  // The list came with a reference to each device, so both are released together.
  g_list_free_full(devices, gst_object_unref);
  return found;
}

// The pointer is borrowed: it holds until another element is made for that name or the FakeCameras
// object dies. Take a reference to keep it longer.
GstElement* FakeCameras::lastSource(const std::string& name) const {
  auto found = lastSources.find(name);
  return found == lastSources.end() ? nullptr : found->second;
}
