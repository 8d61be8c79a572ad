#pragma once
#include <gst/video/video.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FrameRect.h"
#include "FrameSize.h"
#include "GstHandles.h"
#include "NearestPicture.h"

// Turns parts of raw video frames into packed RGB (3 bytes a pixel, rows back to back) with
// GStreamer's own converter, set as videoconvert and videoscale are at their defaults: the
// same matrix, range and chroma siting, so a band's pixels are those of the whole frame
// converted. Only the band's lines are converted, with the few around it that its chroma
// comes from, then the band is kept. A picture of another size is made of the frame's pixels
// nearest to its own, picked first and then converted (formats it cannot pick from are
// scaled as videoscale does). Converters are kept per shape of what they convert: a band of
// the same size anywhere in the frame, or the same picture size, builds none.
// On one thread at a time.
class FrameConverter {
public:
  FrameConverter() = default;
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Converts the rectangle `from` of frame scaled to `to` (not scaled when the sizes agree;
  // scaled by taking the nearest pixels where the format allows) into rgb,
  // to.width * to.height * 3 bytes; false (reason set) when `from` leaves the frame or the
  // frame's format cannot be converted so.
  bool convert(const GstVideoFrame& frame, const FrameRect& from, FrameSize to, unsigned char* rgb,
               std::string& reason);
  // The whole frame as packed RGB: converted on the first call for the frame with this
  // serial number, then kept until another is asked for; null (reason set) on failure.
  const unsigned char* wholeFrame(const GstVideoFrame& frame, std::uint64_t serial,
                                  std::string& reason);
  // A number no other frame converted here has: what wholeFrame() tells frames apart by.
  std::uint64_t nextSerial() { return ++lastSerial; }

private:
  // The size of the frame (or part) converted, the rectangle read and the size made.
  using Shape = std::array<int, 8>;

  bool convertCut(const GstVideoFrame& part, const FrameRect& where, const FrameRect& from,
                  unsigned char* rgb, std::string& reason);
  bool convertInto(const GstVideoFrame& frame, const FrameRect& from, FrameSize to,
                   unsigned char* rgb, std::string& reason);
  bool convertNearest(const GstVideoFrame& frame, const FrameRect& from, FrameSize to,
                      unsigned char* rgb, std::string& reason);
  bool run(GstVideoConverter* converter, const GstVideoFrame& frame, FrameSize to,
           unsigned char* rgb, std::string& reason);
  GstVideoConverter* converterFor(const GstVideoInfo& part, const Shape& shape,
                                  std::string& reason);

  std::map<Shape, GstVideoConverterPtr> converters;
  // The converter of a part too short to keep one for (see kFewestLines).
  GstVideoConverterPtr oneOff;
  // The part converted whole, whose rectangle is then copied out.
  std::vector<unsigned char> scratch;
  // The layout of the frames the converters were made for; another one drops them.
  GstVideoInfo madeFor{};
  bool hasMadeFor = false;
  // The picked picture, and the converter of its layout.
  NearestPicture picked;
  GstVideoConverterPtr pickedConverter;
  GstVideoInfo pickedFor{};
  std::vector<unsigned char> whole;
  std::uint64_t wholeSerial = 0;
  std::uint64_t lastSerial = 0;
};
