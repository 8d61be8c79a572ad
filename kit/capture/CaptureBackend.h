#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CaptureEvent.h"
#include "FrameRate.h"
#include "FrameRect.h"
#include "FrameSize.h"

class CameraControls;

// One camera (or other video source) seen from outside the capture: its stable id, display
// name and device node (for a camera without one, such as a PipeWire or libcamera camera,
// its stable id).
struct CaptureDeviceInfo {
  std::string id;
  std::string name;
  std::string node;
};

// The rows of the frame shown now as packed RGB; null rows when there is none. Valid until
// the next update(), open or the back end's end.
struct CaptureFrameView {
  const unsigned char* rows = nullptr;
  int stride = 0;  // bytes from one row to the next
};

// What one update() brought: whether a new frame is shown, and what happened, in order.
struct CaptureUpdate {
  bool newFrame = false;
  std::vector<CaptureEvent> events;
};

// The capture behind the grabber: the pipeline, the watch over cameras coming and going, the
// check for a source that stopped sending, and reopening what was lost. It prints nothing;
// it reports failures through reasons and events, which the grabber words.
class CaptureBackend {
public:
  // The size to open a source at, from the name its settings are stored under.
  using SizeChooser = std::function<FrameSize(const std::string& deviceName)>;
  // How far the media framework is usable.
  enum class Readiness { Ready, NotInitialised, ElementsMissing };

  virtual ~CaptureBackend() = default;

  // Initialises the media framework on first use; reason set unless Ready.
  static Readiness prepare(std::string& reason);
  // True once closeAll() ran: nothing can open any more.
  static bool isClosed();
  // Stops every capture for good (program exit).
  static void closeAll();
  // True when a source text reads as a video file's path rather than a source description.
  static bool namesAFile(const std::string& text);
  // The id the command line's source goes by.
  static const char* const kOverrideId;
  // A back end delivering width x height frames; prepare() must have succeeded.
  static std::unique_ptr<CaptureBackend> create(int width, int height);

  // Starts watching cameras come and go; false (reason set) when only the cameras present
  // now will ever be known.
  virtual bool watchDevices(std::string& reason) = 0;
  // The cameras present now, in the order they were found.
  virtual std::vector<CaptureDeviceInfo> devices() const = 0;
  // Opens the source a command-line text names in place of the current one (kept running
  // when this fails); false with the reason. Waits until it plays (5 s at most).
  virtual bool openOverride(const std::string& text, std::string& reason) = 0;
  // Opens the camera with this id in place of the current one, as openOverride does.
  virtual bool openDevice(const std::string& id, std::string& reason) = 0;
  // With nothing open, opens the first camera plugged in from now on.
  virtual void awaitAnyCamera() = 0;
  // Handles what came since the last call, without waiting: cameras that came or went, bus
  // messages, a stall, a lost source's retry; then takes the next frame, if one came.
  virtual CaptureUpdate update() = 0;
  // The name the open source's settings are stored under; empty before the first open.
  virtual std::string deviceName() const = 0;
  // The frame shown now as RGB rows: the one taken last, or a copy of it once its source is
  // closed. A frame that came in another format is converted whole on the first call.
  virtual CaptureFrameView frame() const = 0;
  // Converts the rectangle `from` of the frame shown now, scaled to `to`, into rgb (packed
  // RGB, to.width * to.height * 3 bytes), converting only what that takes; false when
  // there is no frame or `from` leaves it.
  virtual bool convertFrame(const FrameRect& from, FrameSize to, unsigned char* rgb) const = 0;
  // The adjustable controls of the open source, not yet read; null (reason set) when none.
  virtual std::unique_ptr<CameraControls> openControls(std::string& reason) const = 0;
  // Sets how the size of every source opened from now on is chosen; without one, each
  // opens at the back end's own size. A back end with a single size ignores it.
  virtual void chooseSizeWith(SizeChooser chooser) { (void)chooser; }
  // The size of the frames of the source open now (of the last one while none is); zero
  // when this back end has no say in it.
  virtual FrameSize frameSize() const { return {}; }
  // The frame sizes the open source offers, largest first; empty when it tells none.
  virtual std::vector<FrameSize> frameSizes() const { return {}; }
  // Opens the source in use again at the size chosen for it now; when that fails (reason
  // set), at the size it had, and failing that too, it counts as lost (isOpen() false).
  virtual bool reopen(std::string& reason) {
    reason = "this source cannot be opened again";
    return false;
  }
  // True while a source is open.
  virtual bool isOpen() const { return true; }
  // True when the open source waits for its frames to be taken (a video file) instead of
  // dropping those not taken in time (a camera).
  virtual bool keepsEveryFrame() const { return false; }
  // The frames a second the open source states; unknown when it states none.
  virtual FrameRate frameRate() const { return {}; }
};
