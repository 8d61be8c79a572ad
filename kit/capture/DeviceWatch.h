#pragma once
#include <memory>
#include <string>
#include <vector>

#include "CaptureDevice.h"
#include "GstHandles.h"

class PipeWireWatch;
class ProviderRestart;

// Keeps the list of video sources current through a started GstDeviceMonitor, over every
// provider installed (V4L2, PipeWire, libcamera...), each camera once (DeviceMerge). Nothing
// runs on our behalf between two poll() calls: the monitor's messages wait on its bus. The
// PipeWire daemon is followed as well: when it goes away its cameras go with it, and when a
// new one comes, PipeWire's provider starts again (on a thread of its own) to list its cameras.
class DeviceWatch {
public:
  // A source that came or went.
  struct Change {
    bool added = false;
    std::string id;
    std::string name;
  };

  DeviceWatch();
  ~DeviceWatch();
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  // Starts watching and lists the sources present; false (reason set) when the monitor
  // cannot watch, in which case the list comes from one probe and never changes.
  bool start(std::string& reason);
  // The sources present, in the monitor's order.
  const std::vector<CaptureDevice>& devices() const { return current; }
  // The source with that id, null when it is not present.
  const CaptureDevice* find(const std::string& id) const;
  // Takes the pending added and removed messages without waiting, updates the list and
  // returns the changes in order: cameras that went, then cameras that came. A camera whose
  // provider changed (PipeWire taking over a V4L2 camera) keeps its id and is no change.
  std::vector<Change> poll();

private:
  void followPipeWire();
  bool dropDaemonDevices(std::vector<GstDevice*>& removed);
  bool isKnown(GstDevice* device) const;
  void add(GstDevice* device);
  bool remove(GstDevice* device);
  void showMerged();

  GstDeviceMonitorPtr monitor;
  GstBusPtr bus;
  // Every device the providers offer, and the ones shown: each camera once.
  std::vector<CaptureDevice> all;
  std::vector<CaptureDevice> current;
  bool watching = false;
  // The PipeWire daemon, and its provider's restarts; null without PipeWire's provider.
  std::unique_ptr<PipeWireWatch> daemon;
  std::unique_ptr<ProviderRestart> pipewireRestart;
  unsigned seenLosses = 0;
  unsigned seenArrivals = 0;
};
