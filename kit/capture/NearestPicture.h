#pragma once
#include <gst/video/video.h>

#include <vector>

#include "FrameRect.h"
#include "FrameSize.h"

// A small picture of a rectangle of a raw frame, each of its pixels the frame's pixel nearest
// to its centre, kept in the frame's own samples (AYUV for a YUV frame, ARGB for an RGB
// one) with the frame's colorimetry: only the pixels kept are read, and converting the
// picture gives them the colours of the whole frame converted.
class NearestPicture {
public:
  // True for the frames this can read: progressive, not tiled, three or four components of
  // one byte each, every one at a whole byte of its own.
  static bool canPick(const GstVideoInfo& info);

  // Fills the picture of size `to` from the rectangle `from` of frame, which must lie in it.
  void pick(const GstVideoFrame& frame, const FrameRect& from, FrameSize to);
  // The picture's layout: AYUV or ARGB, packed, at the frame's colorimetry.
  const GstVideoInfo& info() const { return layout; }
  // The picture's samples, info().size bytes.
  unsigned char* samples() { return pixels.data(); }

private:
  // Sets the picture's layout for frames like frame, at size to.
  void layOut(const GstVideoInfo& frame, FrameSize to);
  // The byte of each picked column in its plane's row, per component.
  void findColumns(const GstVideoFormatInfo* format, const FrameRect& from, FrameSize to);
  // Component c of the picked columns of the frame's line into the picture's row out.
  void pickComponent(const GstVideoFrame& frame, guint c, int line, int width,
                     unsigned char* out) const;

  GstVideoInfo layout{};
  std::vector<unsigned char> pixels;
  // Per component, the byte of each picked column within a row of its plane.
  std::vector<size_t> columns[GST_VIDEO_MAX_COMPONENTS];
};
