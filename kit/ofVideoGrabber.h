#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CameraSettings.h"

class CameraControls;
class GstCapture;
struct CaptureDevice;
struct CaptureSource;

// A camera (or other video source) delivering width x height RGB frames: a front over the
// capture, which brings the frames, and its settings, which are stored per device.
class ofVideoGrabber {
public:
  ofVideoGrabber();
  virtual ~ofVideoGrabber();

  // Prints an extra warning when a device chosen in advance cannot be opened.
  void setVerbose(bool verbose);
  // Picks the device index to open first instead of the first camera found.
  void setDeviceID(int deviceID);
  // Lists the cameras, opens the first that opens (or the chosen source) at w x h.
  bool initGrabber(int w, int h, bool useTexture = true);
  // Takes the next frame, if any arrived since the last call: the older of the two newest,
  // so that two frames arriving between two calls are both taken. It stays what
  // getPixels() shows until the next call, whatever arrives meanwhile.
  void grabFrame();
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
  bool openOverride(const std::vector<CaptureDevice>& devices, int w, int h);
  bool openFirstDevice(const std::vector<CaptureDevice>& devices, int w, int h);
  bool tryOpen(CaptureSource source, int w, int h, std::string& reason);
  void goInactive();
  void placeFrame();
  void keepFrameCopy();

  bool bVerbose = false;
  bool bIsFrameNew = false;
  int deviceID = -1;
  bool bUseTexture = false;
  // Frames with padded rows are copied here; so is the last frame when the capture fails.
  std::unique_ptr<unsigned char[]> pixels;
  // The capture's held frame is what getPixels() shows, read in place.
  bool frameInPlace = false;
  std::unique_ptr<GstCapture> capture;
  CameraSettings settings;  // attached to the capture while the grabber is inited
  bool frameErrorReported = false;
};
