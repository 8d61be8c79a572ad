/*
 * Forwards the interface's static calls to the GStreamer classes and creates the GStreamer back
 * end, so that users of the interface need no GStreamer header.
 */
#include "CaptureBackend.h"

#include "GstCapture.h"
#include "GstCaptureBackend.h"
#include "GstRuntime.h"
#include "GstSourceFactory.h"

const char* const CaptureBackend::kOverrideId = "--source";

CaptureBackend::Readiness CaptureBackend::prepare(std::string& reason) {
  // Initialising comes first because looking up elements needs GStreamer's registry. It sets its
  // own reason; the element check returns only a bool, so its reason is worded here.
  if (!GstRuntime::initialise(reason)) return Readiness::NotInitialised;
  if (!GstCapture::hasFixedElements()) {
    reason = "videoconvert, videoscale, capsfilter or appsink is missing";
    return Readiness::ElementsMissing;
  }
  return Readiness::Ready;
}

bool CaptureBackend::isClosed() { return GstRuntime::isClosed(); }

void CaptureBackend::closeAll() { GstRuntime::close(); }

bool CaptureBackend::namesAFile(const std::string& text) {
  return GstSourceFactory::namesAFile(text);
}

std::unique_ptr<CaptureBackend> CaptureBackend::create(int width, int height) {
  return std::make_unique<GstCaptureBackend>(width, height);
}
