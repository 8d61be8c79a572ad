/*
 * Runs one capture's start on a worker thread and hands over the playing capture, or the failure
 * text, once that thread is joined.
 */
#include "CaptureOpening.h"

#include <utility>

#include "GstCapture.h"

CaptureOpening::CaptureOpening(CaptureSource source, FrameSize size)
    : name(source.deviceName), frameSize(size), capture(std::make_unique<GstCapture>()) {
  // Only the worker touches the capture and the outcome until finished is set.
  worker = std::thread([this, source = std::move(source)]() mutable {
    started = capture->start(std::move(source), frameSize.width, frameSize.height, failure);
    finished = true;
  });
}

CaptureOpening::~CaptureOpening() {
  // Destroying a thread that is still joinable ends the program; take() may have joined it
  // already.
  if (worker.joinable()) worker.join();
}

std::unique_ptr<GstCapture> CaptureOpening::take(std::string& reason) {
  if (worker.joinable()) worker.join();
  if (started) return std::move(capture);
  reason = failure;
  capture.reset();
  return nullptr;
}
