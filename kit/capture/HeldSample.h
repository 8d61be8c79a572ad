#pragma once
#include <gst/video/video.h>

#include <utility>

#include "GstHandles.h"
#include "MappedVideoFrame.h"

// A sample's buffer kept and mapped for reading until it goes away, so that its pixels can
// be read in place instead of copied. GStreamer writes no new frame into a buffer that is
// still held. The sample itself is let go at once: the map holds its own reference to the
// buffer, and appsink reuses the sample object (a held one makes it complain at a file's loop).
class HeldSample {
public:
  // Takes sample over and maps its buffer with the layout info describes.
  HeldSample(GstSamplePtr taken, const GstVideoInfo& info)
      : frame(info, gst_sample_get_buffer(taken.get())) {}
  HeldSample(const HeldSample&) = delete;
  HeldSample& operator=(const HeldSample&) = delete;

  // False when the buffer could not be mapped.
  bool isMapped() const { return frame.isMapped(); }
  // First byte of the given row.
  const unsigned char* row(int y) const { return frame.row(y); }
  // Bytes from the start of one row to the next.
  int stride() const { return frame.stride(); }

private:
  MappedVideoFrame frame;
};
