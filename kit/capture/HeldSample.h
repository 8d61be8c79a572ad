#pragma once
#include <gst/video/video.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "FrameConverter.h"
#include "FrameRect.h"
#include "FrameSize.h"
#include "GstHandles.h"
#include "MappedVideoFrame.h"

// A frame's buffer kept and mapped for reading until it goes away, in the format it came in,
// so that its pixels are read in place instead of copied and only those asked for are
// converted. GStreamer writes no new frame into a buffer that is still held. The sample
// itself is let go at once: the map holds its own reference to the buffer, and appsink
// reuses the sample object (a held one makes it complain at a file's loop).
class HeldSample {
public:
  // Takes sample over and maps its buffer with the layout info describes; its pixels are
  // converted by converter, which frames of one capture share.
  HeldSample(GstSamplePtr taken, const GstVideoInfo& info,
             std::shared_ptr<FrameConverter> converter);
  HeldSample(const HeldSample&) = delete;
  HeldSample& operator=(const HeldSample&) = delete;

  // A copy of this frame in memory of its own, which outlives the capture; null when it
  // cannot be made.
  std::unique_ptr<HeldSample> copy() const;
  // False when the buffer could not be mapped.
  bool isMapped() const { return frame.isMapped(); }
  // The frame's size in pixels.
  FrameSize size() const;
  // First byte of the given row of the frame as packed RGB: read in place when the frame
  // came as RGB, else the whole frame is converted once, on the first call. Null when it
  // cannot be converted.
  const unsigned char* row(int y) const;
  // Bytes from the start of one row() to the next.
  int stride() const;
  // Converts the rectangle `from` scaled to `to` into rgb (to.width * to.height * 3 bytes,
  // packed RGB); false (reason set) when from leaves the frame or it cannot be converted.
  bool convert(const FrameRect& from, FrameSize to, unsigned char* rgb, std::string& reason) const;

private:
  HeldSample(GstBuffer* buffer, const GstVideoInfo& info,
             std::shared_ptr<FrameConverter> converter);
  bool isRgb() const;

  MappedVideoFrame frame;
  std::shared_ptr<FrameConverter> converter;
  std::uint64_t serial;
};
