/*
 * Keeps one captured buffer mapped and hands out its pixels as packed RGB. Frames already in RGB
 * are read straight from the map, while others go through the shared converter, which is given the
 * frame's serial along with it.
 */
#include "HeldSample.h"

HeldSample::HeldSample(GstSamplePtr taken, const GstVideoInfo& info,
                       std::shared_ptr<FrameConverter> converter)
    : HeldSample(gst_sample_get_buffer(taken.get()), info, std::move(converter)) {}

// The serial is read through the member, since the parameter has been moved from; this relies on
// converter being declared before serial.
HeldSample::HeldSample(GstBuffer* buffer, const GstVideoInfo& info,
                       std::shared_ptr<FrameConverter> sharedConverter)
    : frame(info, buffer), converter(std::move(sharedConverter)), serial(converter->nextSerial()) {}

std::unique_ptr<HeldSample> HeldSample::copy() const {
  if (!isMapped()) return nullptr;
  GstBufferPtr copied(gst_buffer_copy_deep(frame.video().buffer));
  if (!copied) return nullptr;
  // The copy takes a serial of its own, and its map keeps the new buffer alive after the local
  // handle goes.
  std::unique_ptr<HeldSample> kept(new HeldSample(copied.get(), frame.video().info, converter));
  if (!kept->isMapped()) return nullptr;
  return kept;
}

FrameSize HeldSample::size() const {
  return {GST_VIDEO_FRAME_WIDTH(&frame.video()), GST_VIDEO_FRAME_HEIGHT(&frame.video())};
}

bool HeldSample::isRgb() const {
  return GST_VIDEO_FRAME_FORMAT(&frame.video()) == GST_VIDEO_FORMAT_RGB;
}

const unsigned char* HeldSample::row(int y) const {
  if (!isMapped()) return nullptr;
  if (isRgb()) return frame.row(y);
  std::string reason;
  const unsigned char* rows = converter->wholeFrame(frame.video(), serial, reason);
  return rows == nullptr ? nullptr : rows + static_cast<size_t>(y) * stride();
}

// RGB buffers may pad their rows, converted ones do not: at width 322 a converted row is 966
// bytes, while GStreamer's default RGB layout uses 968.
int HeldSample::stride() const { return isRgb() ? frame.stride() : size().width * 3; }

bool HeldSample::convert(const FrameRect& from, FrameSize to, unsigned char* rgb,
                         std::string& reason) const {
  if (!isMapped()) {
    reason = "the frame is not mapped";
    return false;
  }
  return converter->convert(frame.video(), from, to, rgb, reason);
}
