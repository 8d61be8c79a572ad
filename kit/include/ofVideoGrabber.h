#pragma once
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CameraChoice.h"
#include "CameraSettings.h"

class CameraControls;
class DeviceWatch;
class GstCapture;
struct CaptureDevice;
struct CaptureSource;

// A camera (or other video source) delivering width x height RGB frames: a front over the
// capture, which brings the frames, and its settings, which are stored per device. It
// watches cameras come and go: one that goes away (or sends nothing for 3 s) is closed and
// opened again when it comes back.
class ofVideoGrabber {
public:
  ofVideoGrabber();
  virtual ~ofVideoGrabber();

  // Prints an extra warning when a device chosen in advance cannot be opened.
  void setVerbose(bool verbose);
  // Picks the device index to open first instead of the first camera found.
  void setDeviceID(int deviceID);
  // Lists the cameras and opens at w x h the source given on the command line, else the
  // camera chosen last time if present, else the first that opens. With none, it waits for
  // a camera to be plugged in.
  bool initGrabber(int w, int h, bool useTexture = true);
  // Handles cameras that came or went, then takes the next frame, if any arrived since the
  // last call: the older of the two newest, so that two frames arriving between two calls
  // are both taken. It stays what getPixels() shows until the next call.
  void grabFrame();
  // The cameras to choose from: those present now, then the command line's source, if any.
  std::vector<CameraChoice> getCameras() const;
  // The id of the camera in use, or of the one awaited while it is away; empty when none.
  std::string getCameraId() const { return cameraId; }
  // Opens that camera in place of the current one (same frame size), applies its stored
  // settings and remembers it for the next start; false (one error line) when it cannot.
  bool selectCamera(const std::string& id);
  // True when the last grabFrame() brought a new frame.
  bool isFrameNew();
  // The frame taken last, for reading only: width x height x 3 bytes, RGB, top row first.
  // Points into the captured frame itself when its rows are packed, else into a copy.
  unsigned char* getPixels();
  // Prints the capture devices found, one per line.
  void listDevices();
  // Opens the camera settings dialog (through the host's handler): applies the stored
  // settings, then stores the values on OK or puts the earlier ones back otherwise.
  void videoSettings();
  // Applies this device's stored settings; false when none were applied. Skipped controls
  // give one warning each; "Error applying stored settings <code>" codes: -1 bad syntax,
  // -2 a value that is not an integer, -3 a name given twice, -4 the controls cannot be read.
  bool loadSettings();
  // Stores the values of the controls in effect under this device's entry; false on failure
  // ("Error getting camera settings -4" when the controls cannot be read).
  bool saveSettings();
  // The adjustable controls of the open source, read afresh; null when there are none.
  std::shared_ptr<CameraControls> getControls();
  // Stops capture and frees the frame buffer.
  void close();

  float getWidth() const { return static_cast<float>(width); }
  float getHeight() const { return static_cast<float>(height); }

  // Source used instead of the first camera: a video file, a device node or a
  // GStreamer source description. Empty means the first camera.
  static void setSourceOverride(const std::string& source);
  static std::string getSourceOverride();
  // True when a source text reads as a video file's path rather than a GStreamer description.
  static bool sourceNamesAFile(const std::string& source);
  // The id getCameras() gives the command line's source.
  static const char* const kSourceOverrideId;
  // Called by the exit handler: stops every capture still running.
  static void closeGStreamer();
  // How a settings dialog ended.
  using SettingsDialogResult = CameraSettings::DialogResult;
  // Shows the dialog on the controls it is given and waits; sets reason when it fails.
  using SettingsDialog = CameraSettings::Dialog;
  // Sets what videoSettings() opens; an empty one opens nothing.
  static void setSettingsDialog(SettingsDialog dialog);
  // As setSettingsDialog, for a handler that reports nothing: its end counts as accepted.
  static void setSettingsDialogHandler(
      std::function<void(const CameraSettingsDialogData&)> handler);

  int width = 0;
  int height = 0;
  std::string deviceName;
  bool bGrabberInited = false;

private:
  void watchDevices();
  bool openOverride(std::string& reason);
  bool openRemembered();
  bool openFirstDevice();
  bool openDevice(const CaptureDevice& device, std::string& reason);
  bool tryOpen(CaptureSource source, std::string& reason);
  void becomeActive(const std::string& id);
  void handleDeviceChanges();
  void cameraRemoved();
  void cameraAdded(const std::string& id);
  void reportCannotOpen(const std::string& id, const std::string& reason);
  bool stalled() const;
  void loseSource();
  std::string nameOf(const std::string& id) const;
  void goInactive();
  void placeFrame();
  void keepFrameCopy();

  bool bVerbose = false;
  bool bIsFrameNew = false;
  int deviceID = -1;
  bool bUseTexture = false;
  // Frames with padded rows are copied here; so is the last frame when the capture fails.
  // calloc'd: black until written, and no page is touched before that, as most runs
  // never write it.
  struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char[], FreeDeleter> pixels;
  // The capture's held frame is what getPixels() shows, read in place.
  bool frameInPlace = false;
  std::unique_ptr<GstCapture> capture;
  CameraSettings settings;  // attached to the capture while the grabber is inited
  bool frameErrorReported = false;
  std::unique_ptr<DeviceWatch> watch;
  // The camera in use, or the one awaited while it is away.
  std::string cameraId;
  // Waiting for cameraId to come back, or for any camera when cameraId is empty.
  bool bAwaiting = false;
  std::chrono::steady_clock::time_point lastFrameTime;
};
