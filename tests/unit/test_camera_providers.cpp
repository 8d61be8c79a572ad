// Cameras from every device provider: each camera listed once whichever providers offer it,
// the names its choice and settings are kept under, the size asked of it, and libcamera's
// provider asked when it is installed.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "capture/BalanceControls.h"
#include "capture/DeviceMerge.h"
#include "capture/DeviceWatch.h"
#include "capture/GstCapture.h"
#include "capture/GstDeviceLister.h"
#include "capture/GstRuntime.h"
#include "capture/GstSourceFactory.h"

namespace fs = std::filesystem;

namespace {

using Kind = CaptureDevice::Kind;

// The id doubles as the name, so the device names expected further down begin with it. Fields left
// empty mean that the provider gave no such detail.
CaptureDevice camera(Kind kind, const std::string& id, const std::string& node = "",
                     const std::string& libcameraId = "", const std::string& usb = "") {
  CaptureDevice device;
  device.kind = kind;
  device.id = id;
  device.name = id;
  device.node = node;
  device.libcameraId = libcameraId;
  device.usbInterface = usb;
  return device;
}

// The ids DeviceMerge leaves shown.
std::vector<std::string> shown(const std::vector<CaptureDevice>& all) {
  // There is one flag for each device, in the same order, so the ids keep the order of the input
  // and the expected lists must follow it. The kind is added because a V4L2 and a PipeWire entry
  // may share an id: usb-cam alone would not tell which of them stayed.
  const std::vector<bool> hidden = DeviceMerge::hidden(all);
  std::vector<std::string> ids;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!hidden[i]) ids.push_back(all[i].id + "@" + std::to_string(static_cast<int>(all[i].kind)));
  }
  return ids;
}

// The fold over the comma operator appends the devices in argument order, which the cases rely on
// to try both orders of providers. An initializer list would have to copy them, as its elements
// are const.
template <class... Devices>
std::vector<CaptureDevice> listOf(Devices... devices) {
  std::vector<CaptureDevice> all;
  (all.push_back(std::move(devices)), ...);
  return all;
}

// Writes an expected entry in the form shown() produces; the two must change together.
std::string at(const std::string& id, Kind kind) {
  return id + "@" + std::to_string(static_cast<int>(kind));
}

// Must come before a test makes elements or looks up providers. The reason for a failure is
// dropped, as the callers need only yes or no.
bool gstReady() {
  std::string reason;
  return GstRuntime::initialise(reason);
}

}  // namespace

TEST(CameraProviders, EachCameraIsListedOnceWhicheverProvidersOfferIt) {
  // Ends in 5:1.0-046d:0825, the USB interface given to the node that counts as the same camera.
  // 15:1.0-046d:0825 is no ending of it, because a dash stands before the 5, and so that node is
  // another camera.
  const std::string uvcId = "\\_SB_.PCI0.XHC_.RHUB.HS05-5:1.0-046d:0825";
  struct {
    const char* name;
    std::vector<CaptureDevice> all;
    std::vector<std::string> expected;
  } cases[] = {
      {"PipeWire serving a V4L2 camera is used in its place, whatever the order",
       listOf(camera(Kind::V4l2, "usb-cam", "/dev/video0"),
              camera(Kind::PipeWire, "usb-cam", "/dev/video0")),
       {at("usb-cam", Kind::PipeWire)}},
      {"another V4L2 node stays",
       listOf(camera(Kind::PipeWire, "usb-cam", "/dev/video0"),
              camera(Kind::V4l2, "other", "/dev/video2")),
       {at("usb-cam", Kind::PipeWire), at("other", Kind::V4l2)}},
      {"libcamera's copy of a V4L2 USB camera gives way to the node with its controls",
       listOf(camera(Kind::Libcamera, "libcamera:x", "", uvcId),
              camera(Kind::V4l2, "usb-cam", "/dev/video0", "", "5:1.0-046d:0825")),
       {at("usb-cam", Kind::V4l2)}},
      {"a camera only libcamera drives stays (a Raspberry Pi camera module)",
       listOf(camera(Kind::Libcamera, "libcamera:/base/soc/i2c0mux/i2c@1/imx219@10", "",
                     "/base/soc/i2c0mux/i2c@1/imx219@10"),
              camera(Kind::V4l2, "usb-cam", "/dev/video0", "", "5:1.0-046d:0825")),
       {at("libcamera:/base/soc/i2c0mux/i2c@1/imx219@10", Kind::Libcamera),
        at("usb-cam", Kind::V4l2)}},
      {"a USB camera on another port is another camera",
       listOf(camera(Kind::Libcamera, "libcamera:x", "", uvcId),
              camera(Kind::V4l2, "usb-cam", "/dev/video0", "", "15:1.0-046d:0825")),
       {at("libcamera:x", Kind::Libcamera), at("usb-cam", Kind::V4l2)}},
      {"PipeWire serving a libcamera camera is used in its place",
       listOf(camera(Kind::Libcamera, "libcamera:pi", "", "pi"),
              camera(Kind::PipeWire, "pipewire:pi", "", "pi")),
       {at("pipewire:pi", Kind::PipeWire)}},
      {"virtual PipeWire cameras and other providers' sources all stay",
       listOf(camera(Kind::PipeWire, "pipewire:Bench camera"),
              camera(Kind::PipeWire, "pipewire:Second camera"), camera(Kind::Other, "Fake")),
       {at("pipewire:Bench camera", Kind::PipeWire), at("pipewire:Second camera", Kind::PipeWire),
        at("Fake", Kind::Other)}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the case's name
  // in the message tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(shown(c.all), c.expected) << c.name;
}

// libcamera ends a USB camera's id with its port and ids, which sysfs gives for the node.
TEST(CameraProviders, AV4l2NodesUsbPortAndIdsComeFromSysfs) {
  TempDir sys;
  // The folders follow sysfs: the interface 3-2.4:1.0 lies inside its device 3-2.4, and the vendor
  // and product ids are files of the device. The video node links to the interface, so the ids are
  // found one level above the link's target.
  const fs::path usbDevice = fs::path(sys.path()) / "devices/pci0000:00/usb3/3-2.4";
  fs::create_directories(usbDevice / "3-2.4:1.0");
  ASSERT_TRUE(writeFile((usbDevice / "idVendor").string(), "046d\n"));
  ASSERT_TRUE(writeFile((usbDevice / "idProduct").string(), "0825\n"));
  fs::create_directories(fs::path(sys.path()) / "class/video4linux/video0");
  fs::create_directory_symlink(usbDevice / "3-2.4:1.0",
                               fs::path(sys.path()) / "class/video4linux/video0/device");
  fs::create_directories(fs::path(sys.path()) / "class/video4linux/video1");
  // The link may be made before its target exists; the folder follows below, before anything is
  // looked up. It holds no vendor or product id, as for a camera that is not on USB.
  fs::create_directory_symlink(fs::path(sys.path()) / "devices/platform/unicam",
                               fs::path(sys.path()) / "class/video4linux/video1/device");
  fs::create_directories(fs::path(sys.path()) / "devices/platform/unicam");

  // From the interface 3-2.4:1.0 the bus number and its dash go, leaving 2.4:1.0. The vendor and
  // product ids follow, without the newlines their files end in.
  EXPECT_EQ(GstDeviceLister::usbInterface("/dev/video0", sys.path()), "2.4:1.0-046d:0825");
  EXPECT_EQ(GstDeviceLister::usbInterface("/dev/video1", sys.path()), "") << "not on USB";
  EXPECT_EQ(GstDeviceLister::usbInterface("/dev/video7", sys.path()), "") << "no such node";
}

// Stored settings and the remembered choice go by names that keep each camera apart.
TEST(CameraProviders, EachKindIsStoredUnderItsOwnNameAndPipeWireKeepsAV4l2CamerasControls) {
  // A device name is the name, a dash and the node, or the id again when there is no node. usb-cam
  // on /dev/video0 gets the same name through V4L2 and PipeWire, so whatever is stored under it
  // serves both. controlsNode is expected only for the PipeWire camera that has a node.
  struct {
    CaptureDevice device;
    std::string deviceName;
    std::string controlsNode;
  } cases[] = {
      {camera(Kind::V4l2, "usb-cam", "/dev/video0"), "usb-cam-/dev/video0", ""},
      {camera(Kind::PipeWire, "usb-cam", "/dev/video0"), "usb-cam-/dev/video0", "/dev/video0"},
      {camera(Kind::PipeWire, "pipewire:Bench camera"),
       "pipewire:Bench camera-pipewire:Bench camera", ""},
      {camera(Kind::Libcamera, "libcamera:imx219", "", "imx219"),
       "libcamera:imx219-libcamera:imx219", ""},
  };
  for (const auto& c : cases) {
    // A new source for each case, so that a controlsNode set by one cannot show up in the next.
    CaptureSource source;
    GstSourceFactory::name(c.device, source);
    EXPECT_EQ(source.deviceName, c.deviceName);
    EXPECT_EQ(source.controlsNode, c.controlsNode) << c.deviceName;
  }
  EXPECT_FALSE(BalanceControls(nullptr).notice().empty())
      << "a source without controls of its own says so in the settings dialog";
}

// The scaling end of the pipeline asks the source for the frame size first, whatever the
// source; a source left to itself picks its own (videotestsrc: 320 x 240).
TEST(CameraProviders, TheSourceIsAskedFor640By480) {
  ASSERT_TRUE(gstReady());
  CaptureSource source;
  source.element = adoptElement(gst_element_factory_make("videotestsrc", nullptr));
  ASSERT_TRUE(source.element);
  // A live source produces frames in real time, as a camera does.
  g_object_set(source.element.get(), "is-live", TRUE, nullptr);
  GstCapture capture;
  std::string reason;
  // The source is moved into the capture here, so from now on its element is reached through
  // capture.source().
  ASSERT_TRUE(capture.start(std::move(source), 640, 480, reason)) << reason;
  GstPadPtr pad(gst_element_get_static_pad(capture.source(), "src"));
  GstCapsPtr caps;
  // A pad has no current caps until the pipeline has negotiated them, which happens after start
  // returns or during it, hence the polling. The assignment inside the condition keeps the caps
  // for the checks below. 640 x 480 differs from the element's own 320 x 240, so a source that was
  // not asked would fail.
  ASSERT_TRUE(waitUntil(
      [&] { return (caps = GstCapsPtr(gst_pad_get_current_caps(pad.get()))) != nullptr; }, 10));
  // Starting from 0 makes a missing field fail the checks.
  int width = 0, height = 0;
  const GstStructure* s = gst_caps_get_structure(caps.get(), 0);
  gst_structure_get_int(s, "width", &width);
  gst_structure_get_int(s, "height", &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
}

TEST(CameraProviders, LibcamerasProviderIsAskedWhenInstalled) {
  ASSERT_TRUE(gstReady());
  GstDeviceProviderFactory* factory = gst_device_provider_factory_find("libcameraprovider");
  if (factory == nullptr) GTEST_SKIP() << "the GStreamer libcamera plug-in is not installed";
  // The lookup returns a reference of its own. Only the factory's existence mattered, so it is
  // given back at once.
  gst_object_unref(factory);
  DeviceWatch watch;
  std::string reason;
  ASSERT_TRUE(watch.start(reason)) << reason;
  // GStreamer keeps one provider object for each factory, so this is the one the watch uses, and
  // its started state shows whether the watch started it. The watch must still be alive at this
  // point.
  GstDeviceProvider* provider = gst_device_provider_factory_get_by_name("libcameraprovider");
  ASSERT_NE(provider, nullptr);
  EXPECT_TRUE(gst_device_provider_is_started(provider));
  gst_object_unref(provider);
}
