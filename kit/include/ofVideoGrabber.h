#pragma once
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CameraChoice.h"
#include "CameraSettings.h"
#include "FrameRate.h"
#include "FrameRect.h"
#include "FrameSize.h"

class CameraControls;
class CaptureBackend;
struct CaptureEvent;
struct CaptureFrameView;

// A camera (or other video source) delivering width x height frames: a front over one
// capture back end, which brings the frames and tells what happens, and the settings, which
// are stored per device. The front words every line it prints and every status text.
// Cameras that go away (or send nothing for 3 s, or for three of their frame intervals if
// longer) are closed and opened again when they come back; the command line's source is
// tried again every 2 s once it was lost. A camera with a frame size stored (chosen in the
// settings dialog) opens at that size instead of initGrabber's, unless the size is fixed.
class ofVideoGrabber {
public:
  // Makes the capture back end of a grabber delivering width x height frames; initGrabber
  // calls it once the media framework is up.
  using BackendFactory = std::function<std::unique_ptr<CaptureBackend>(int width, int height)>;

  // A grabber on the real capture (GStreamer).
  ofVideoGrabber();
  // A grabber on the back ends makeBackend makes.
  explicit ofVideoGrabber(BackendFactory makeBackend);
  virtual ~ofVideoGrabber();

  // Prints an extra warning when a device chosen in advance cannot be opened.
  void setVerbose(bool verbose);
  // Picks the device index to open first instead of the first camera found.
  void setDeviceID(int deviceID);
  // --size given: stored sizes are ignored in this run. Call before initGrabber.
  void setSizeFixed(bool fixed);
  // Lists the cameras and opens at w x h (or at its stored size) the source given on the
  // command line, else the camera chosen last time if present, else the first that opens.
  // With none, it waits for a camera to be plugged in. width and height follow the source
  // open now.
  bool initGrabber(int w, int h, bool useTexture = true);
  // Handles cameras that came or went, then takes the next frame, if any arrived since the
  // last call: the older of the two newest, so that two frames arriving between two calls
  // are both taken. It stays what getPixels() shows until the next call.
  void grabFrame();
  // The cameras to choose from: those present now, then the command line's source, if any.
  std::vector<CameraChoice> getCameras() const;
  // The id of the camera in use, or of the one awaited while it is away; empty when none.
  const std::string& getCameraId() const { return cameraId; }
  // Opens that camera in place of the current one (at its stored size, else initGrabber's),
  // applies its stored settings and remembers it for the next start; false (one error line) when it
  // cannot.
  bool selectCamera(const std::string& id);
  // The frame sizes the open camera offers, largest first; empty when none is open or it
  // tells none.
  std::vector<FrameSize> getFrameSizes() const;
  // True when the last grabFrame() brought a new frame.
  bool isFrameNew();
  // When the frame taken last was taken, on the wall clock in nanoseconds since 1970 (see
  // LineTime.h): the source's own timestamp where it has one, else when it came.
  long long getFrameTime() const { return frameTime; }
  // The frame rate the source in use states; unknown when it states none.
  FrameRate getFrameRate() const;
  // True when the source in use loses no frame while they are not taken (a video file);
  // false for a camera, whose frames not taken in time are dropped.
  bool keepsEveryFrame() const;
  // The frame taken last, for reading only: width x height x 3 bytes, RGB, top row first.
  // Points into the captured frame itself when it came as packed RGB rows, else into its
  // conversion, made once a frame, on the first call for it.
  unsigned char* getPixels();
  // Converts the rectangle `from` (in frame pixels) of the frame taken last into rgb as
  // packed RGB, rows top first (from.width * from.height * 3 bytes), in the colours of
  // getPixels(); only those lines are converted. False, rgb untouched, with no frame or
  // with `from` not inside it.
  bool getPixels(const FrameRect& from, unsigned char* rgb);
  // The frame taken last scaled straight to size into rgb as packed RGB (size.width *
  // size.height * 3 bytes): what videoconvert ! videoscale give, to a few levels' rounding
  // (it is scaled before its colours are converted); false, rgb untouched, with no frame.
  bool getScaledPixels(FrameSize size, unsigned char* rgb);
  // Opens the camera settings dialog (the one set with setSettingsDialog): applies the stored
  // settings, then stores the values on OK or puts the earlier ones back otherwise. Another
  // size chosen on OK opens the camera again at it, and is stored once it opened.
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
  // Sets what videoSettings() opens, for every grabber; an empty one opens nothing.
  static void setSettingsDialog(SettingsDialog dialog);

  int width = 0;
  int height = 0;
  std::string deviceName;
  bool bGrabberInited = false;

private:
  bool prepareCapture();
  void printDevices() const;
  bool openRemembered();
  bool openFirstDevice();
  void becomeActive(const std::string& id, bool again = false);
  std::string nameOf(const std::string& id) const;
  void handle(const CaptureEvent& event);
  void onOpened(const CaptureEvent& event);
  void onLost(const CaptureEvent& event);
  void onCannotOpen(const CaptureEvent& event);
  void onNoCamera();
  void onFrameRejected(const CaptureEvent& event);
  void reportCannotOpen(const std::string& id, const std::string& reason);
  void goInactive();
  void placeFrame(const CaptureFrameView& frame);
  FrameSize sizeFor(const std::string& device);
  void followSize(const FrameSize& size);
  void changeSize(const FrameSize& size);

  bool bVerbose = false;
  bool bIsFrameNew = false;
  long long frameTime = 0;
  int deviceID = -1;
  // Frames with padded rows are copied here, once a frame when getPixels() asks. calloc'd:
  // black until written, and no page is touched before that, as most runs never write it.
  struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char[], FreeDeleter> pixels;
  // True once the frame taken last was copied into pixels.
  bool bPixelsPlaced = false;
  BackendFactory makeBackend;
  std::unique_ptr<CaptureBackend> backend;
  CameraSettings settings;  // attached to the open source while the grabber is inited
  bool frameErrorReported = false;
  // The camera in use, or the one awaited while it is away.
  std::string cameraId;
  // initGrabber's size: what every source opens at without a stored size.
  FrameSize defaultSize;
  bool bSizeFixed = false;
  // The size a reopen from the settings dialog asks for, until the source opened.
  std::optional<FrameSize> pendingSize;
  // Stored sizes already warned about ("device" and text), each said once a run.
  std::set<std::string> warnedSizes;
};
