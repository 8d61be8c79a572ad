#include "FrameConverter.h"

#include <algorithm>
#include <cstring>

namespace {

// Enough converters for every band size and place a travelling slit of a few widths meets;
// past this they are all let go and made again as needed.
constexpr size_t kMostConverters = 64;
// A converter keeps the lines it read last and takes them again when the next frame starts
// on the same line: only a part at least this tall moves it on far enough to read every
// line afresh. A shorter one (a frame that short) is converted with a converter of its own.
constexpr int kFewestLines = 8;

// One axis of the part handed to the converter: the lines it starts at and how many.
struct Span {
  int first = 0;
  int count = 0;
};

int largestSubsampling(const GstVideoFormatInfo* format, bool vertical) {
  int largest = 0;
  for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format); ++c) {
    largest = std::max<int>(largest, vertical ? GST_VIDEO_FORMAT_INFO_H_SUB(format, c)
                                              : GST_VIDEO_FORMAT_INFO_W_SUB(format, c));
  }
  return largest;
}

// The lines of one axis converted for the lines asked. Where chroma is subsampled along it,
// the converter reads the chroma samples on both sides of a line, and its fastest ways
// take chroma samples whole: the part starts on a whole chroma sample and holds two more
// on each side, within the frame, so that the lines asked come out as in the whole frame.
// It holds at least `fewest` lines where the frame has them.
Span spanAround(int first, int count, int extent, int subsampling, int fewest) {
  const int block = 1 << subsampling;
  const int margin = subsampling == 0 ? 0 : 2 * block;
  int start = std::max(0, first - margin);
  int end = std::min(extent, first + count + margin);
  const int missing = fewest - (end - start);
  if (missing > 0) {
    end = std::min(extent, end + missing);
    start = std::max(0, end - fewest);
  }
  start -= start % block;
  end = std::min(extent, end + (block - end % block) % block);
  return {start, end - start};
}

// Formats whose lines can be cut at any whole chroma sample: not tiled, and every component
// a whole number of bytes apart.
bool canBeCut(const GstVideoFormatInfo* format) {
  if (GST_VIDEO_FORMAT_INFO_IS_TILED(format)) return false;
  for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(format); ++c) {
    if (GST_VIDEO_FORMAT_INFO_PSTRIDE(format, c) <= 0) return false;
  }
  return true;
}

// frame seen as its part `part`: each plane starts at the part's corner, and the size is
// the part's; the strides stay the frame's.
GstVideoFrame narrowed(const GstVideoFrame& frame, const FrameRect& part) {
  GstVideoFrame view = frame;
  const GstVideoFormatInfo* format = frame.info.finfo;
  for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&frame); ++p) {
    gint components[GST_VIDEO_MAX_COMPONENTS];
    gst_video_format_info_component(format, p, components);
    const int c = components[0];
    const size_t offset = static_cast<size_t>(part.y >> GST_VIDEO_FORMAT_INFO_H_SUB(format, c)) *
                              GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p) +
                          static_cast<size_t>(part.x >> GST_VIDEO_FORMAT_INFO_W_SUB(format, c)) *
                              GST_VIDEO_FORMAT_INFO_PSTRIDE(format, c);
    view.data[p] = static_cast<guint8*>(frame.data[p]) + offset;
  }
  view.info.width = part.width;
  view.info.height = part.height;
  return view;
}

// Packed RGB of size, rows back to back, at the frame's rate and interlacing (the
// converter wants them alike).
GstVideoInfo packedRgb(FrameSize size, const GstVideoInfo& source) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_RGB, size.width, size.height);
  info.stride[0] = size.width * 3;
  info.size = static_cast<gsize>(info.stride[0]) * size.height;
  info.fps_n = source.fps_n;
  info.fps_d = source.fps_d;
  info.interlace_mode = source.interlace_mode;
  return info;
}

// videoconvert's and videoscale's settings at their defaults, for the rectangle `from` of a
// part scaled to `to`.
GstStructure* convertOptions(const FrameRect& from, FrameSize to) {
  return gst_structure_new(
      "options", GST_VIDEO_CONVERTER_OPT_SRC_X, G_TYPE_INT, from.x, GST_VIDEO_CONVERTER_OPT_SRC_Y,
      G_TYPE_INT, from.y, GST_VIDEO_CONVERTER_OPT_SRC_WIDTH, G_TYPE_INT, from.width,
      GST_VIDEO_CONVERTER_OPT_SRC_HEIGHT, G_TYPE_INT, from.height,
      GST_VIDEO_CONVERTER_OPT_DEST_WIDTH, G_TYPE_INT, to.width, GST_VIDEO_CONVERTER_OPT_DEST_HEIGHT,
      G_TYPE_INT, to.height, GST_VIDEO_CONVERTER_OPT_RESAMPLER_METHOD,
      GST_TYPE_VIDEO_RESAMPLER_METHOD, GST_VIDEO_RESAMPLER_METHOD_LINEAR,
      GST_VIDEO_CONVERTER_OPT_RESAMPLER_TAPS, G_TYPE_UINT, 2u, GST_VIDEO_RESAMPLER_OPT_ENVELOPE,
      G_TYPE_DOUBLE, 2.0, GST_VIDEO_RESAMPLER_OPT_SHARPNESS, G_TYPE_DOUBLE, 1.0,
      GST_VIDEO_RESAMPLER_OPT_SHARPEN, G_TYPE_DOUBLE, 0.0,
      GST_VIDEO_CONVERTER_OPT_CHROMA_RESAMPLER_METHOD, GST_TYPE_VIDEO_RESAMPLER_METHOD,
      GST_VIDEO_RESAMPLER_METHOD_LINEAR, GST_VIDEO_CONVERTER_OPT_DITHER_METHOD,
      GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_BAYER,
      GST_VIDEO_CONVERTER_OPT_DITHER_QUANTIZATION, G_TYPE_UINT, 1u,
      GST_VIDEO_CONVERTER_OPT_CHROMA_MODE, GST_TYPE_VIDEO_CHROMA_MODE, GST_VIDEO_CHROMA_MODE_FULL,
      GST_VIDEO_CONVERTER_OPT_MATRIX_MODE, GST_TYPE_VIDEO_MATRIX_MODE, GST_VIDEO_MATRIX_MODE_FULL,
      GST_VIDEO_CONVERTER_OPT_GAMMA_MODE, GST_TYPE_VIDEO_GAMMA_MODE, GST_VIDEO_GAMMA_MODE_NONE,
      GST_VIDEO_CONVERTER_OPT_PRIMARIES_MODE, GST_TYPE_VIDEO_PRIMARIES_MODE,
      GST_VIDEO_PRIMARIES_MODE_NONE, GST_VIDEO_CONVERTER_OPT_ALPHA_MODE, GST_TYPE_VIDEO_ALPHA_MODE,
      GST_VIDEO_ALPHA_MODE_COPY, GST_VIDEO_CONVERTER_OPT_THREADS, G_TYPE_UINT, 1u, nullptr);
}

}  // namespace

bool FrameConverter::convert(const GstVideoFrame& frame, const FrameRect& from, FrameSize to,
                             unsigned char* rgb, std::string& reason) {
  const GstVideoInfo& info = frame.info;
  const int width = GST_VIDEO_INFO_WIDTH(&info);
  const int height = GST_VIDEO_INFO_HEIGHT(&info);
  if (from.width <= 0 || from.height <= 0 || from.x < 0 || from.y < 0 ||
      from.x + from.width > width || from.y + from.height > height || to.width <= 0 ||
      to.height <= 0) {
    reason = "the rectangle does not lie in the frame";
    return false;
  }
  if (!hasMadeFor || !gst_video_info_is_equal(&madeFor, &info)) {
    converters.clear();
    madeFor = info;
    hasMadeFor = true;
  }
  if (FrameSize{from.width, from.height} != to) {
    if (NearestPicture::canPick(info)) return convertNearest(frame, from, to, rgb, reason);
    return convertInto(frame, from, to, rgb, reason);
  }
  // Converted whole: the part that holds the rectangle, or the frame when it is the frame.
  const Span across =
      spanAround(from.x, from.width, width, largestSubsampling(info.finfo, false), 1);
  const Span down =
      spanAround(from.y, from.height, height, largestSubsampling(info.finfo, true), kFewestLines);
  const FrameRect part{across.first, down.first, across.count, down.count};
  if (part.width == width && part.height == height) {
    if (from.width == width && from.height == height)
      return convertInto(frame, from, to, rgb, reason);
    return convertCut(frame, part, from, rgb, reason);
  }
  if (!canBeCut(info.finfo)) {
    reason =
        std::string("a part of a ") + GST_VIDEO_INFO_NAME(&info) + " frame cannot be converted";
    return false;
  }
  return convertCut(narrowed(frame, part), part, from, rgb, reason);
}

// The part converted whole into a picture of its own, of which the rectangle is kept.
bool FrameConverter::convertCut(const GstVideoFrame& part, const FrameRect& where,
                                const FrameRect& from, unsigned char* rgb, std::string& reason) {
  const FrameSize partSize{where.width, where.height};
  scratch.resize(static_cast<size_t>(partSize.width) * partSize.height * 3);
  if (!convertInto(part, FrameRect{0, 0, partSize.width, partSize.height}, partSize, scratch.data(),
                   reason)) {
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(from.width) * 3;
  for (int y = 0; y < from.height; ++y) {
    const size_t line = static_cast<size_t>(from.y - where.y + y) * partSize.width;
    std::memcpy(rgb + y * rowBytes, scratch.data() + (line + (from.x - where.x)) * 3, rowBytes);
  }
  return true;
}

bool FrameConverter::convertInto(const GstVideoFrame& frame, const FrameRect& from, FrameSize to,
                                 unsigned char* rgb, std::string& reason) {
  const Shape shape{GST_VIDEO_FRAME_WIDTH(&frame),
                    GST_VIDEO_FRAME_HEIGHT(&frame),
                    from.x,
                    from.y,
                    from.width,
                    from.height,
                    to.width,
                    to.height};
  GstVideoConverter* converter = converterFor(frame.info, shape, reason);
  return converter != nullptr && run(converter, frame, to, rgb, reason);
}

// The frame's pixels nearest to the picture's, picked in its own samples and then converted
// at the picture's size: a few thousand pixels read instead of every line of the frame.
bool FrameConverter::convertNearest(const GstVideoFrame& frame, const FrameRect& from, FrameSize to,
                                    unsigned char* rgb, std::string& reason) {
  picked.pick(frame, from, to);
  const GstVideoInfo& layout = picked.info();
  // A picture too short to keep a converter for (see kFewestLines) has one made afresh.
  if (!pickedConverter || to.height < kFewestLines ||
      !gst_video_info_is_equal(&pickedFor, &layout)) {
    const GstVideoInfo out = packedRgb(to, layout);
    pickedConverter.reset(
        gst_video_converter_new(const_cast<GstVideoInfo*>(&layout), const_cast<GstVideoInfo*>(&out),
                                convertOptions(FrameRect{0, 0, to.width, to.height}, to)));
    if (!pickedConverter) {
      reason = std::string(GST_VIDEO_INFO_NAME(&frame.info)) + " frames cannot be converted to RGB";
      return false;
    }
    pickedFor = layout;
  }
  GstBufferPtr source(gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, picked.samples(),
                                                  layout.size, 0, layout.size, nullptr, nullptr));
  GstVideoFrame input;
  if (!gst_video_frame_map(&input, const_cast<GstVideoInfo*>(&layout), source.get(),
                           GST_MAP_READ)) {
    reason = "the picked picture cannot be read";
    return false;
  }
  const bool done = run(pickedConverter.get(), input, to, rgb, reason);
  gst_video_frame_unmap(&input);
  return done;
}

// frame converted whole by converter into rgb, packed RGB of size to.
bool FrameConverter::run(GstVideoConverter* converter, const GstVideoFrame& frame, FrameSize to,
                         unsigned char* rgb, std::string& reason) {
  const GstVideoInfo out = packedRgb(to, frame.info);
  GstBufferPtr target(gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), rgb, out.size, 0,
                                                  out.size, nullptr, nullptr));
  GstVideoFrame written;
  if (!gst_video_frame_map(&written, const_cast<GstVideoInfo*>(&out), target.get(),
                           GST_MAP_WRITE)) {
    reason = "the picture cannot be written";
    return false;
  }
  gst_video_converter_frame(converter, &frame, &written);
  gst_video_frame_unmap(&written);
  return true;
}

GstVideoConverter* FrameConverter::converterFor(const GstVideoInfo& part, const Shape& shape,
                                                std::string& reason) {
  auto found = converters.find(shape);
  if (found != converters.end()) return found->second.get();
  if (converters.size() >= kMostConverters) converters.clear();
  const FrameRect from{shape[2], shape[3], shape[4], shape[5]};
  const FrameSize to{shape[6], shape[7]};
  const GstVideoInfo out = packedRgb(to, part);
  GstVideoConverterPtr made(gst_video_converter_new(
      const_cast<GstVideoInfo*>(&part), const_cast<GstVideoInfo*>(&out), convertOptions(from, to)));
  if (!made) {
    reason = std::string(GST_VIDEO_INFO_NAME(&part)) + " frames cannot be converted to RGB";
    return nullptr;
  }
  if (part.height < kFewestLines) {
    oneOff = std::move(made);
    return oneOff.get();
  }
  return converters.emplace(shape, std::move(made)).first->second.get();
}

const unsigned char* FrameConverter::wholeFrame(const GstVideoFrame& frame, std::uint64_t serial,
                                                std::string& reason) {
  if (serial == wholeSerial && !whole.empty()) return whole.data();
  const FrameSize size{GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame)};
  whole.resize(static_cast<size_t>(size.width) * size.height * 3);
  wholeSerial = 0;
  if (!convert(frame, FrameRect{0, 0, size.width, size.height}, size, whole.data(), reason)) {
    return nullptr;
  }
  wholeSerial = serial;
  return whole.data();
}
