/*
 * Shrinks a rectangle of a raw frame by picking single samples, without blending or colour
 * conversion. Callers check canPick first; pick then sets the layout, works out the byte offset of
 * each wanted column once, and reuses those offsets for every output row. The layout, samples and
 * offsets are members overwritten by the next pick, so a samples pointer should be fetched again
 * after it.
 */
#include "NearestPicture.h"

namespace {

// The frame's line or column nearest to the centre of `index` of `count` picked across
// `extent` lines starting at `first`.
int nearest(int index, int count, int first, int extent) {
  // Picking 4 of 10 lines from 0 gives 1, 3, 6 and 8. The result stays below first + extent
  // because 2 * index + 1 is less than 2 * count; long long keeps the product from overflowing.
  return first + static_cast<int>((2 * static_cast<long long>(index) + 1) * extent / (2 * count));
}

}  // namespace

bool NearestPicture::canPick(const GstVideoInfo& info) {
  const GstVideoFormatInfo* format = info.finfo;
  if (GST_VIDEO_INFO_INTERLACE_MODE(&info) != GST_VIDEO_INTERLACE_MODE_PROGRESSIVE) return false;
  if (!GST_VIDEO_FORMAT_INFO_IS_YUV(format) && !GST_VIDEO_FORMAT_INFO_IS_RGB(format)) return false;
  if (GST_VIDEO_FORMAT_INFO_IS_TILED(format) || GST_VIDEO_FORMAT_INFO_IS_COMPLEX(format) ||
      GST_VIDEO_FORMAT_INFO_HAS_PALETTE(format)) {
    return false;
  }
  const guint components = GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format);
  if (components < 3) return false;
  for (guint c = 0; c < components; ++c) {
    // pickComponent copies whole bytes without masking, so 10-bit samples and packed ones such as
    // RGB565 are turned away here.
    if (GST_VIDEO_FORMAT_INFO_DEPTH(format, c) != 8 ||
        GST_VIDEO_FORMAT_INFO_SHIFT(format, c) != 0 ||
        GST_VIDEO_FORMAT_INFO_PSTRIDE(format, c) <= 0) {
      return false;
    }
  }
  return true;
}

void NearestPicture::pick(const GstVideoFrame& frame, const FrameRect& from, FrameSize to) {
  layOut(frame.info, to);
  // The offsets depend only on the column, so they are found once before the row loop;
  // pickComponent reads them.
  findColumns(frame.info.finfo, from, to);
  const guint components = GST_VIDEO_FORMAT_INFO_N_COMPONENTS(frame.info.finfo);
  const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&layout, 0);
  for (int y = 0; y < to.height; ++y) {
    const int line = nearest(y, to.height, from.y, from.height);
    unsigned char* out = pixels.data() + static_cast<size_t>(y) * stride;
    for (guint c = 0; c < components; ++c) pickComponent(frame, c, line, to.width, out);
    if (components == 3) {
      // A frame without alpha leaves byte 0 of each pixel unwritten, so it is made opaque here.
      for (int x = 0; x < to.width; ++x) out[static_cast<size_t>(x) * 4] = 0xFF;
    }
  }
}

void NearestPicture::layOut(const GstVideoInfo& frame, FrameSize to) {
  const bool yuv = GST_VIDEO_FORMAT_INFO_IS_YUV(frame.finfo);
  gst_video_info_set_format(&layout, yuv ? GST_VIDEO_FORMAT_AYUV : GST_VIDEO_FORMAT_ARGB, to.width,
                            to.height);
  // gst_video_info_set_format resets the layout to defaults, so the frame's colorimetry and rate
  // must be copied after it.
  layout.colorimetry = frame.colorimetry;
  layout.fps_n = frame.fps_n;
  layout.fps_d = frame.fps_d;
  pixels.resize(layout.size);
}

void NearestPicture::findColumns(const GstVideoFormatInfo* format, const FrameRect& from,
                                 FrameSize to) {
  for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format); ++c) {
    columns[c].resize(static_cast<size_t>(to.width));
    for (int x = 0; x < to.width; ++x) {
      const int column = nearest(x, to.width, from.x, from.width);
      // Subsampled components share a sample between columns: for U in YUY2, column 5 becomes
      // sample 2, at byte 2 * 4 + 1 = 9.
      columns[c][x] = static_cast<size_t>(column >> GST_VIDEO_FORMAT_INFO_W_SUB(format, c)) *
                          GST_VIDEO_FORMAT_INFO_PSTRIDE(format, c) +
                      GST_VIDEO_FORMAT_INFO_POFFSET(format, c);
    }
  }
}

// The picture's samples are alpha first, then the frame's components in their order.
void NearestPicture::pickComponent(const GstVideoFrame& frame, guint c, int line, int width,
                                   unsigned char* out) const {
  const GstVideoFormatInfo* format = frame.info.finfo;
  const int plane = GST_VIDEO_FORMAT_INFO_PLANE(format, c);
  const unsigned char* row = static_cast<const unsigned char*>(frame.data[plane]) +
                             static_cast<size_t>(line >> GST_VIDEO_FORMAT_INFO_H_SUB(format, c)) *
                                 GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
  // Components 0, 1 and 2 go to bytes 1, 2 and 3; component 3, the alpha, goes to byte 0.
  const size_t slot = c == 3 ? 0 : c + 1;
  const size_t* picked = columns[c].data();
  for (int x = 0; x < width; ++x) out[static_cast<size_t>(x) * 4 + slot] = row[picked[x]];
}
