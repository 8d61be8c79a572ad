#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gst/video/video.h>

#include "CaptureSource.h"
#include "FrameRate.h"
#include "FrameConverter.h"
#include "GstHandles.h"

class HeldSample;

// One running pipeline:
//   source ! capsfilter(w x h when the source offers it) ! videoscale ! videoconvert
//     ! videobalance ! capsfilter(w x h, RGB or a format the balance adjusts) ! appsink
// Frames are taken in the source's own format (scaled only when it cannot send the size
// asked); their pixels become RGB only as they are asked for (HeldSample).
// Everything happens on the caller's thread but the count of delivered frames; the appsink
// holds two frames: a live source's two newest, older ones dropped; any other source waits.
// Starting may run on a thread of its own (CaptureOpening): stop() from another thread
// (GStreamer closing) then waits for it.
class GstCapture {
public:
  enum class Frame { None, New, Rejected };
  enum class Event { None, Failed, Ended };
  enum class Start { Pending, Playing, Failed };
  struct BusReport {
    Event event = Event::None;
    std::string reason;
  };

  GstCapture();
  ~GstCapture();
  GstCapture(const GstCapture&) = delete;
  GstCapture& operator=(const GstCapture&) = delete;

  // True when the fixed elements (videoconvert, videoscale, capsfilter, appsink) exist.
  static bool hasFixedElements();
  // Builds the pipeline around source and waits (5 s at most) until it plays;
  // false (reason set) when it could not.
  bool start(CaptureSource source, int w, int h, std::string& reason);
  // As start(), without waiting: builds the pipeline and sets it going; advance() then
  // follows it until it plays. False (reason set) when it cannot even be set going.
  bool begin(CaptureSource source, int w, int h, std::string& reason);
  // One step of a begun start, waiting at most `wait` for the bus: Playing once it plays,
  // Failed (reason set, everything let go) on an error or 5 s after begin().
  Start advance(GstClockTime wait, std::string& reason);
  // Takes the oldest frame waiting in the appsink (two may wait), if one came since the last
  // call, and holds it mapped, in its own format, until the next frame is taken or the
  // capture stops; a frame that is refused leaves the held one.
  Frame pullFrame(std::string& reason);
  // The frame taken last, mapped for reading; null before the first and after stop().
  const HeldSample* heldFrame() const { return held.get(); }
  // Handles the pending bus messages without waiting; a file starts over at its end (the
  // appsink tells of the end only once its last frames were taken).
  BusReport pollBus();
  // Sets the pipeline to NULL and lets go of every handle; safe to call twice.
  void stop();

  // True between a successful start() and stop().
  bool isRunning() const { return running; }
  // True when the pipeline's state is PLAYING, whether or not frames come.
  bool claimsToPlay() const;
  // The time between two frames the source announces on its output: zero when it has no
  // fixed rate (framerate 0/1 or none), nothing before its output is negotiated.
  std::optional<std::chrono::nanoseconds> sourceFrameInterval() const;
  // True for a live source (a camera): frames go out as they come, unsynchronised, and the
  // older of those not taken in time are dropped. Any other source waits for its frames
  // to be taken.
  bool isLive() const { return live; }
  // When the frame taken last was taken, on the wall clock in nanoseconds since 1970: its
  // time on the pipeline's clock (base time + running time of its timestamp), which is tied
  // to the wall clock once, at the first frame; its arrival for a frame with no timestamp.
  // 0 before the first frame.
  long long frameTime() const { return heldTime; }
  // The frame rate the frames taken state; unknown before the first.
  FrameRate frameRate() const;
  // The whole pipeline, null when stopped.
  GstElement* pipeline() const { return pipelineElement.get(); }
  // The source element at the head of the pipeline, null when stopped.
  GstElement* source() const { return sourceElement.get(); }
  // The V4L2 node whose controls the source reaches, when it is not a v4l2src; or empty.
  const std::string& controlsNode() const { return sourceControlsNode; }
  // The colour balance meant for non-V4L2 sources; null when stopped or not installed.
  GstElement* balance() const { return balanceElement.get(); }
  // True when frames are scaled to the size asked: the source sends another size.
  bool scalesFrames() const;

private:
  bool build(int w, int h, std::string& reason);
  bool linkSource(GstElement* next, std::string& reason);
  void preferSourceSize();
  bool hasVideoOutput() const;
  bool setGoing(std::string& reason);
  Start fail(std::string& reason);
  std::string pendingError(GstClockTime wait, const std::string& fallback);
  BusReport handleEnd();
  bool checkSample(GstSample* sample, std::string& reason);
  long long wallTimeOf(GstSample* sample);

  // Held while starting and stopping, which GStreamer's closing may do from another thread.
  std::recursive_mutex lifecycle;
  GstElementPtr pipelineElement;
  GstElementPtr sourceElement;
  std::string sourceControlsNode;
  GstElementPtr balanceElement;
  GstElementPtr sourceFilterElement;
  GstElementPtr scaleElement;
  GstElementPtr sinkElement;
  GstBusPtr bus;
  std::unique_ptr<HeldSample> held;
  // Converts the pixels of this capture's frames, and of copies kept after it stopped.
  std::shared_ptr<FrameConverter> converter;
  // The caps last found to be raw w x h in a format taken, and their layout.
  GstCapsPtr checkedCaps;
  GstVideoInfo checkedInfo{};
  int width = 0;
  int height = 0;
  // The frame taken last's wall-clock time, and the wall clock less the pipeline's clock,
  // read once a capture, at its first frame.
  long long heldTime = 0;
  long long wallLessClock = 0;
  bool clockTied = false;
  bool running = false;
  bool live = false;
  // A live source's sink keeps one frame until the first is taken, then two.
  bool keepsTwo = false;
  bool loops = false;
  bool endPending = false;
  // Between begin() and the end of advance(): the state awaited, and until when.
  GstState startTarget = GST_STATE_VOID_PENDING;
  std::chrono::steady_clock::time_point startDeadline;
};
