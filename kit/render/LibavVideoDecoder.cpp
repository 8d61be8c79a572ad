#include "LibavVideoDecoder.h"

#include <cstring>
#include <optional>
#include <tuple>

#include "capture/GstHandles.h"
#include "render/LibavCodecLibrary.h"

namespace {

// A parsed stream, and the decoder GStreamer gives it when it decodes it with libav.
struct CodecInGStreamer {
  const char* caps;
  AVCodecID codec;
  const char* libavDecoder;
};
const CodecInGStreamer kCodecs[] = {
    {"video/x-h264", AV_CODEC_ID_H264, "avdec_h264"},
    {"video/x-h265", AV_CODEC_ID_HEVC, "avdec_h265"},
};

const CodecInGStreamer* codecOf(const GstStructure* parsed) {
  for (const CodecInGStreamer& each : kCodecs) {
    if (gst_structure_has_name(parsed, each.caps)) return &each;
  }
  return nullptr;
}

// The formats libav's decoders give and GStreamer's names for them (yuvj formats are the
// same planes; their range is the stream's).
struct PixelFormat {
  int libav;
  GstVideoFormat gst;
};
const PixelFormat kFormats[] = {
    {AV_PIX_FMT_YUV420P, GST_VIDEO_FORMAT_I420},
    {AV_PIX_FMT_YUVJ420P, GST_VIDEO_FORMAT_I420},
    {AV_PIX_FMT_YUV422P, GST_VIDEO_FORMAT_Y42B},
    {AV_PIX_FMT_YUVJ422P, GST_VIDEO_FORMAT_Y42B},
    {AV_PIX_FMT_YUV444P, GST_VIDEO_FORMAT_Y444},
    {AV_PIX_FMT_YUVJ444P, GST_VIDEO_FORMAT_Y444},
    {AV_PIX_FMT_YUV420P10LE, GST_VIDEO_FORMAT_I420_10LE},
    {AV_PIX_FMT_YUV422P10LE, GST_VIDEO_FORMAT_I422_10LE},
    {AV_PIX_FMT_YUV444P10LE, GST_VIDEO_FORMAT_Y444_10LE},
    {AV_PIX_FMT_GRAY8, GST_VIDEO_FORMAT_GRAY8},
};

GstVideoFormat formatOf(int libav) {
  for (const PixelFormat& each : kFormats) {
    if (each.libav == libav) return each.gst;
  }
  return GST_VIDEO_FORMAT_UNKNOWN;
}

// Where chroma samples sit, as GStreamer's libav decoder says it for libav's location; none
// for a location it leaves unsaid.
GstVideoChromaSite chromaSiteOf(AVChromaLocation location) {
  switch (location) {
    case AVCHROMA_LOC_LEFT: return GST_VIDEO_CHROMA_SITE_MPEG2;
    case AVCHROMA_LOC_CENTER: return GST_VIDEO_CHROMA_SITE_JPEG;
    case AVCHROMA_LOC_TOPLEFT: return GST_VIDEO_CHROMA_SITE_DV;
    case AVCHROMA_LOC_TOP: return GST_VIDEO_CHROMA_SITE_V_COSITED;
    default: return GST_VIDEO_CHROMA_SITE_UNKNOWN;
  }
}

GstVideoColorRange rangeOf(AVColorRange range) {
  if (range == AVCOL_RANGE_JPEG) return GST_VIDEO_COLOR_RANGE_0_255;
  if (range == AVCOL_RANGE_MPEG) return GST_VIDEO_COLOR_RANGE_16_235;
  return GST_VIDEO_COLOR_RANGE_UNKNOWN;
}

// Whether decodebin would take libav's decoder for the parsed stream: it is the highest
// ranked decoder GStreamer knows for it.
bool gstreamerDecodesWith(GstCaps* parsed, const char* decoder) {
  GList* all = gst_element_factory_list_get_elements(
      GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO, GST_RANK_MARGINAL);
  GList* able = gst_element_factory_list_filter(all, parsed, GST_PAD_SINK, FALSE);
  able = g_list_sort(able, gst_plugin_feature_rank_compare_func);
  const bool first = able != nullptr && std::strcmp(GST_OBJECT_NAME(able->data), decoder) == 0;
  gst_plugin_feature_list_free(able);
  gst_plugin_feature_list_free(all);
  return first;
}

// What a frame's description for GStreamer is made of: another one is described afresh.
struct Layout {
  int format;
  int width;
  int height;
  AVColorRange range;
  AVColorSpace matrix;
  AVColorTransferCharacteristic transfer;
  AVColorPrimaries primaries;
  AVChromaLocation site;
  bool operator==(const Layout& other) const {
    return std::tie(format, width, height, range, matrix, transfer, primaries, site) ==
           std::tie(other.format, other.width, other.height, other.range, other.matrix,
                    other.transfer, other.primaries, other.site);
  }
  bool operator!=(const Layout& other) const { return !(*this == other); }
};

Layout layoutOf(const AVFrame& frame) {
  return {frame.format,     frame.width,     frame.height,          frame.color_range,
          frame.colorspace, frame.color_trc, frame.color_primaries, frame.chroma_location};
}

bool stringIs(const GstStructure* structure, const char* field, const char* value) {
  const char* text = gst_structure_get_string(structure, field);
  return text != nullptr && std::strcmp(text, value) == 0;
}

}  // namespace

struct LibavVideoDecoder::State {
  const LibavCodecLibrary* av = LibavCodecLibrary::load();
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* current = nullptr;
  bool hasFrame = false;
  // The stream as GStreamer's parser handed it on.
  GstCapsPtr parsed;
  GstVideoFrame view{};
  bool viewMade = false;
  // The frames' description for GStreamer, and the layout it was made for.
  GstVideoInfo info{};
  std::optional<Layout> describedAs;

  ~State() {
    if (av == nullptr) return;
    if (current != nullptr) av->frameFree(&current);
    if (packet != nullptr) av->packetFree(&packet);
    if (codec != nullptr) av->freeContext(&codec);
  }
  std::string errorText(int code) const {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av->errorText(code, text, sizeof(text));
    return text;
  }
  bool takeCodecData(const GstStructure* stream, std::string& reason);
  bool describe(const AVFrame& frame, std::string& reason);
};

// The stream's set-up (avcC or hvcC) from the parser's caps, as libav reads it first.
bool LibavVideoDecoder::State::takeCodecData(const GstStructure* stream, std::string& reason) {
  const GValue* value = gst_structure_get_value(stream, "codec_data");
  if (value == nullptr || G_VALUE_TYPE(value) != GST_TYPE_BUFFER) return true;
  GstBuffer* data = gst_value_get_buffer(value);
  GstMapInfo map;
  if (data == nullptr || !gst_buffer_map(data, &map, GST_MAP_READ)) {
    reason = "the stream's set-up cannot be read";
    return false;
  }
  codec->extradata =
      static_cast<uint8_t*>(av->mallocZeroed(map.size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (codec->extradata != nullptr) {
    std::memcpy(codec->extradata, map.data, map.size);
    codec->extradata_size = static_cast<int>(map.size);
  }
  gst_buffer_unmap(data, &map);
  if (codec->extradata == nullptr) reason = "out of memory";
  return codec->extradata != nullptr;
}

// The frame as GStreamer's libav decoder describes it: the colours and the chroma siting the
// parsed stream states, the decoder's where it states none; then read back by GStreamer as
// the live program's frames are, so that what is still unsaid takes GStreamer's defaults.
bool LibavVideoDecoder::State::describe(const AVFrame& frame, std::string& reason) {
  const GstVideoFormat format = formatOf(frame.format);
  if (format == GST_VIDEO_FORMAT_UNKNOWN) {
    const char* name = av->pixelFormatName(static_cast<AVPixelFormat>(frame.format));
    reason = std::string("frames of a layout GStreamer does not know: ") +
             (name != nullptr ? name : "unknown");
    return false;
  }
  GstVideoInfo in;
  gst_video_info_init(&in);
  gst_video_info_from_caps(&in, parsed.get());
  const GstStructure* stated = gst_caps_get_structure(parsed.get(), 0);
  GstVideoInfo out;
  gst_video_info_set_format(&out, format, frame.width, frame.height);
  out.chroma_site = in.chroma_site;
  out.colorimetry = in.colorimetry;
  out.fps_n = in.fps_n;
  out.fps_d = in.fps_d;
  if (!gst_structure_has_field(stated, "chroma-site")) {
    const GstVideoChromaSite site = chromaSiteOf(frame.chroma_location);
    if (site != GST_VIDEO_CHROMA_SITE_UNKNOWN) out.chroma_site = site;
  }
  const bool tagged = gst_structure_has_field(stated, "colorimetry");
  GstVideoColorimetry& colours = out.colorimetry;
  if (!tagged || in.colorimetry.primaries == GST_VIDEO_COLOR_PRIMARIES_UNKNOWN)
    colours.primaries = gst_video_color_primaries_from_iso(frame.color_primaries);
  if (!tagged || in.colorimetry.transfer == GST_VIDEO_TRANSFER_UNKNOWN)
    colours.transfer = gst_video_transfer_function_from_iso(frame.color_trc);
  if (!tagged || in.colorimetry.matrix == GST_VIDEO_COLOR_MATRIX_UNKNOWN)
    colours.matrix = gst_video_color_matrix_from_iso(frame.colorspace);
  if (!tagged || in.colorimetry.range == GST_VIDEO_COLOR_RANGE_UNKNOWN)
    colours.range = rangeOf(frame.color_range);
  GstCapsPtr described(gst_video_info_to_caps(&out));
  if (!described || !gst_video_info_from_caps(&info, described.get())) {
    reason = "frames GStreamer cannot describe";
    return false;
  }
  describedAs = layoutOf(frame);
  return true;
}

LibavVideoDecoder::LibavVideoDecoder() : state(std::make_unique<State>()) {}

LibavVideoDecoder::~LibavVideoDecoder() = default;

bool LibavVideoDecoder::decodes(GstCaps* parsed) {
  if (parsed == nullptr || gst_caps_get_size(parsed) != 1) return false;
  const GstStructure* stream = gst_caps_get_structure(parsed, 0);
  const CodecInGStreamer* codec = codecOf(stream);
  const char* interlacing = gst_structure_get_string(stream, "interlace-mode");
  // Interlaced pictures are converted field by field: left to GStreamer, which knows them.
  return codec != nullptr && stringIs(stream, "alignment", "au") &&
         (interlacing == nullptr || std::strcmp(interlacing, "progressive") == 0) &&
         gstreamerDecodesWith(parsed, codec->libavDecoder) && LibavCodecLibrary::load() != nullptr;
}

bool LibavVideoDecoder::open(GstCaps* parsed, int threads, std::string& reason) {
  State& s = *state;
  const GstStructure* stream = gst_caps_get_structure(parsed, 0);
  const CodecInGStreamer* known = codecOf(stream);
  if (s.av == nullptr || known == nullptr) {
    reason = "libav's decoder cannot be loaded";
    return false;
  }
  const AVCodec* decoder = s.av->findDecoder(known->codec);
  s.codec = decoder != nullptr ? s.av->allocContext(decoder) : nullptr;
  s.packet = s.av->packetAlloc();
  s.current = s.av->frameAlloc();
  if (s.codec == nullptr || s.packet == nullptr || s.current == nullptr) {
    reason = "libav's decoder cannot be made";
    return false;
  }
  if (!s.takeCodecData(stream, reason)) return false;
  // As GStreamer's libav decoder is set: frame and slice threads, damaged pictures given,
  // times in nanoseconds.
  s.codec->thread_count = threads;
  s.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  s.codec->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
  s.codec->pkt_timebase = AVRational{1, static_cast<int>(GST_SECOND)};
  const int opened = s.av->openContext(s.codec, decoder, nullptr);
  if (opened < 0) {
    reason = "libav's decoder does not start: " + s.errorText(opened);
    return false;
  }
  s.parsed.reset(gst_caps_ref(parsed));
  return true;
}

bool LibavVideoDecoder::send(GstBuffer* picture, std::string& reason) {
  State& s = *state;
  GstMapInfo map;
  if (!gst_buffer_map(picture, &map, GST_MAP_READ)) {
    reason = "a picture of the stream cannot be read";
    return false;
  }
  // Without a buffer of its own, the packet is copied by the decoder.
  s.packet->data = map.data;
  s.packet->size = static_cast<int>(map.size);
  s.packet->pts = GST_BUFFER_PTS_IS_VALID(picture) ? static_cast<int64_t>(GST_BUFFER_PTS(picture))
                                                   : AV_NOPTS_VALUE;
  s.packet->dts = GST_BUFFER_DTS_IS_VALID(picture) ? static_cast<int64_t>(GST_BUFFER_DTS(picture))
                                                   : AV_NOPTS_VALUE;
  s.packet->duration = GST_BUFFER_DURATION_IS_VALID(picture)
                           ? static_cast<int64_t>(GST_BUFFER_DURATION(picture))
                           : 0;
  const int sent = s.av->sendPacket(s.codec, s.packet);
  s.packet->data = nullptr;
  s.packet->size = 0;
  gst_buffer_unmap(picture, &map);
  // A damaged picture is passed over, as GStreamer's decoder passes it.
  if (sent < 0 && sent != AVERROR_INVALIDDATA) {
    reason = "cannot decode: " + s.errorText(sent);
    return false;
  }
  return true;
}

void LibavVideoDecoder::finish() { state->av->sendPacket(state->codec, nullptr); }

LibavVideoDecoder::Next LibavVideoDecoder::receive(std::string& reason) {
  State& s = *state;
  s.viewMade = false;
  s.hasFrame = false;
  for (;;) {
    const int got = s.av->receiveFrame(s.codec, s.current);
    if (got == 0) {
      s.hasFrame = true;
      return Next::Frame;
    }
    if (got == AVERROR(EAGAIN)) return Next::NeedsPicture;
    if (got == AVERROR_EOF) return Next::End;
    if (got != AVERROR_INVALIDDATA) {
      reason = "cannot decode: " + s.errorText(got);
      return Next::Failed;
    }
  }
}

const GstVideoFrame* LibavVideoDecoder::frame(std::string& reason) {
  State& s = *state;
  if (!s.hasFrame) {
    reason = "no frame";
    return nullptr;
  }
  if (s.viewMade) return &s.view;
  const AVFrame& decoded = *s.current;
  if (s.describedAs != layoutOf(decoded) && !s.describe(decoded, reason)) return nullptr;
  // The frame seen through its own planes: the converter reads the layout and the planes.
  GstVideoFrame view{};
  view.info = s.info;
  for (guint p = 0; p < GST_VIDEO_INFO_N_PLANES(&s.info); ++p) {
    if (decoded.data[p] == nullptr || decoded.linesize[p] <= 0) {
      reason = "a frame without its planes";
      return nullptr;
    }
    view.info.stride[p] = decoded.linesize[p];
    view.info.offset[p] = 0;
    view.data[p] = decoded.data[p];
  }
  view.id = -1;
  s.view = view;
  s.viewMade = true;
  return &s.view;
}

long long LibavVideoDecoder::presentationTime() const {
  if (!state->hasFrame) return -1;
  const int64_t at = state->current->best_effort_timestamp;
  return at == AV_NOPTS_VALUE ? -1 : at;
}

long long LibavVideoDecoder::frameDuration() const {
  if (!state->hasFrame || state->current->pkt_duration <= 0) return -1;
  return state->current->pkt_duration;
}
