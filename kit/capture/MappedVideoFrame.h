#pragma once
#include <gst/video/video.h>

// A buffer mapped for reading as a video frame; unmapped when it goes away.
class MappedVideoFrame {
public:
  // Maps buffer read-only with the layout info describes.
  MappedVideoFrame(const GstVideoInfo& info, GstBuffer* buffer)
      : mapped(gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&info), buffer,
                                   GST_MAP_READ) == TRUE) {}
  ~MappedVideoFrame() {
    if (mapped) gst_video_frame_unmap(&frame);
  }
  MappedVideoFrame(const MappedVideoFrame&) = delete;
  MappedVideoFrame& operator=(const MappedVideoFrame&) = delete;

  // False when the buffer could not be mapped.
  bool isMapped() const { return mapped; }
  // The mapped frame: its layout, planes and strides.
  const GstVideoFrame& video() const { return frame; }
  // First byte of the given row of plane 0.
  const unsigned char* row(int y) const {
    auto* data = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    return data + static_cast<size_t>(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  }
  // Bytes from the start of one row of plane 0 to the next.
  int stride() const { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0); }

private:
  GstVideoFrame frame{};
  bool mapped = false;
};
