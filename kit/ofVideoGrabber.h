#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GstCapture;
struct CaptureDevice;
struct CaptureSource;

// A camera (or other video source) delivering width x height RGB frames.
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
  // Takes the newest frame, if any arrived since the last call, into the pixel buffer.
  void grabFrame();
  // True when the last grabFrame() brought a new frame.
  bool isFrameNew();
  // The frame buffer: width x height x 3 bytes, RGB, top row first.
  unsigned char* getPixels();
  // Prints the capture devices found, one per line.
  void listDevices();
  // Opens the camera settings dialog (through the host's handler).
  void videoSettings();
  // Stops capture and frees the frame buffer.
  void close();

  float getWidth() const { return static_cast<float>(width); }
  float getHeight() const { return static_cast<float>(height); }

  // Source used instead of the first camera: a video file, a device node or a
  // GStreamer source description. Empty means the first camera.
  static void setSourceOverride(const std::string& source);
  static std::string getSourceOverride();
  // Called by the exit handler: stops every capture still running.
  static void closeGStreamer();
  // Sets what videoSettings() opens; an empty handler opens nothing.
  static void setSettingsDialogHandler(std::function<void(ofVideoGrabber&)> handler);

  // The running capture (pipeline, source, colour balance); null when none.
  GstCapture* getCapture() const { return capture.get(); }

  int width = 0;
  int height = 0;
  std::string deviceName;
  bool bGrabberInited = false;

private:
  bool openOverride(const std::vector<CaptureDevice>& devices, int w, int h);
  bool openFirstDevice(const std::vector<CaptureDevice>& devices, int w, int h);
  std::string tryOpen(CaptureSource source, int w, int h);
  void loadStoredSettings();
  void goInactive();

  bool bVerbose = false;
  bool bIsFrameNew = false;
  int deviceID = -1;
  bool bUseTexture = false;
  std::unique_ptr<unsigned char[]> pixels;
  std::unique_ptr<GstCapture> capture;
  std::optional<std::string> storedSettings;  // applied once the settings dialog exists
  bool frameErrorReported = false;
};
