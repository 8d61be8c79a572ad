#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "CaptureSource.h"
#include "FrameSize.h"

class GstCapture;

// A capture started on a thread of its own: a source's state changes may wait on a daemon
// (PipeWire's source asks its daemon for the stream), which the main thread must never do.
// The owner looks at done() when it polls and then takes the result.
class CaptureOpening {
public:
  // Starts the capture of source at size at once.
  CaptureOpening(CaptureSource source, FrameSize size);
  // Waits for the start to end and lets go of its capture.
  ~CaptureOpening();
  CaptureOpening(const CaptureOpening&) = delete;
  CaptureOpening& operator=(const CaptureOpening&) = delete;

  // True once the start ended, playing or not.
  bool done() const { return finished.load(); }
  // Once done: the capture, playing; or null with the reason it could not start.
  std::unique_ptr<GstCapture> take(std::string& reason);
  // The name the source's settings are stored under, and the size it was asked for.
  const std::string& deviceName() const { return name; }
  FrameSize size() const { return frameSize; }

private:
  std::string name;
  FrameSize frameSize;
  std::unique_ptr<GstCapture> capture;
  std::string failure;
  bool started = false;
  std::atomic<bool> finished{false};
  std::thread worker;
};
