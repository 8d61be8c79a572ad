#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "CaptureBackend.h"
#include "CaptureOpening.h"
#include "CaptureSource.h"
#include "DeviceWatch.h"
#include "GstCapture.h"
#include "HeldSample.h"

// The capture back end on GStreamer: one GstCapture at a time, a DeviceWatch, and for the
// command line's source a quiet retry every few seconds after it was lost. A retry never
// waits: it sets a pipeline going and later updates look, without blocking, whether it plays.
// A camera that comes back opens on a thread of its own (CaptureOpening), and later updates
// take it once it plays: its source may wait on a daemon while it starts.
class GstCaptureBackend : public CaptureBackend {
public:
  GstCaptureBackend(int width, int height);
  ~GstCaptureBackend() override;
  GstCaptureBackend(const GstCaptureBackend&) = delete;
  GstCaptureBackend& operator=(const GstCaptureBackend&) = delete;

  bool watchDevices(std::string& reason) override;
  std::vector<CaptureDeviceInfo> devices() const override;
  bool openOverride(const std::string& text, std::string& reason) override;
  bool openDevice(const std::string& id, std::string& reason) override;
  void awaitAnyCamera() override;
  CaptureUpdate update() override;
  std::string deviceName() const override { return openName; }
  CaptureFrameView frame() const override;
  bool convertFrame(const FrameRect& from, FrameSize to, unsigned char* rgb) const override;
  std::unique_ptr<CameraControls> openControls(std::string& reason) const override;
  void chooseSizeWith(SizeChooser chooser) override { sizeChooser = std::move(chooser); }
  FrameSize frameSize() const override { return {width, height}; }
  std::vector<FrameSize> frameSizes() const override;
  bool reopen(std::string& reason) override;
  bool isOpen() const override { return capture != nullptr; }
  bool keepsEveryFrame() const override { return capture && !capture->isLive(); }
  FrameRate frameRate() const override { return capture ? capture->frameRate() : FrameRate{}; }

private:
  using Clock = std::chrono::steady_clock;

  bool startCapture(CaptureSource source, const std::string& id, std::string& reason,
                    const FrameSize* size = nullptr);
  CaptureSource makeSource(const std::string& id, std::string& reason) const;
  FrameSize sizeFor(const std::string& deviceName) const;
  void adopt(std::unique_ptr<GstCapture> started, const std::string& id, const std::string& name,
             FrameSize size);
  void handleDeviceChanges(std::vector<CaptureEvent>& events);
  void cameraAdded(const std::string& id, std::vector<CaptureEvent>& events);
  void finishOpening(std::vector<CaptureEvent>& events);
  void abandonOpening();
  void pollCapture(CaptureUpdate& update);
  Clock::duration stallLimit() const;
  bool stalled() const;
  void lose(CaptureEvent::Cause cause, std::vector<CaptureEvent>& events,
            const std::string& reason = "");
  void keepFrameCopy();
  const HeldSample* shownFrame() const;
  void retry(std::vector<CaptureEvent>& events);
  void beginRetry();
  void cancelRetry();
  const std::vector<CaptureDevice>& listed() const;

  // The back end's own size, which sources open at unless the chooser says otherwise.
  FrameSize defaultSize;
  SizeChooser sizeChooser;
  // The size of the capture open now, or of the last one.
  int width;
  int height;
  std::unique_ptr<DeviceWatch> watch;
  // The capture open now, or null.
  std::unique_ptr<GstCapture> capture;
  // The camera that came back, opening, and its id; openings no longer wanted, until they end.
  std::unique_ptr<CaptureOpening> opening;
  std::string openingId;
  std::vector<std::unique_ptr<CaptureOpening>> abandoned;
  // The source in use, or the one awaited while it is away.
  std::string sourceId;
  std::string openName;
  // Waiting for a camera: sourceId's, or any when sourceId is empty.
  bool awaiting = false;
  Clock::time_point lastFrameTime;
  // A copy of the last frame of a capture that was closed or replaced, until a new one comes.
  std::unique_ptr<HeldSample> keptFrame;
  // The command line's source, and its reopening after it was lost.
  std::string overrideText;
  bool retrying = false;
  Clock::time_point nextRetry;
  std::unique_ptr<GstCapture> attempt;
  std::string attemptName;
  FrameSize attemptSize;
};
