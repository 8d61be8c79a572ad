/*
 * Does the slit's arithmetic for both directions: a scan position becomes a run of camera lines, a
 * strip position a run of strip lines, and copyLines moves the pixels between them. Nearly all of
 * it rests on frameLines(), the frame's extent across the slit, so rows and columns share the same
 * formulas. Nothing changes after construction, so the calls need no order.
 */
#include "Slit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

Slit::Slit(SlitDirection direction, int width, FrameSize frame)
    : direction_(direction), width_(std::clamp(width, 1, kMaxWidth)), frame_(frame) {}

int Slit::frameLines() const { return alongColumns() ? frame_.width : frame_.height; }

int Slit::lineLength() const { return alongColumns() ? frame_.height : frame_.width; }

FrameSize Slit::stripSize() const {
  return alongColumns() ? FrameSize{kStripLength, frame_.height}
                        : FrameSize{frame_.width, kStripLength};
}

int Slit::clampLine(int line) const { return std::clamp(line, 0, frameLines() - 1); }

// The last of the candidate lines from trunc(at) while below at + 1 that lies in the frame:
// ceil(at) for a position inside it.
LineSpan Slit::sampledLines(float at) const {
  const int extent = frameLines();
  int source = -1;
  // A whole position has one candidate, a fractional one two, and the frame test drops those
  // outside. At 479.3 on 480 rows, 479 and 480 are tried and 479 stays, so a travelling line near
  // the end still gives a line.
  for (int j = static_cast<int>(at); static_cast<float>(j) < at + 1.0f; ++j) {
    if (j >= 0 && j < extent) source = j;
  }
  if (source < 0) return {0, 0};
  const int count = std::min(width_, extent);
  return {std::max(0, std::min(source, extent - count)), count};
}

LineSpan Slit::stripLinesAt(int stripLine) const {
  return {stripLine, std::max(0, std::min(width_, kStripLength - stripLine))};
}

float Slit::travellingLine(int stripLine) const {
  return (static_cast<float>(stripLine) / static_cast<float>(kStripLength)) *
         static_cast<float>(frameLines());
}

void Slit::copyLines(const unsigned char* frame, unsigned char* strip, int source, int stripLine,
                     int count) const {
  // A negative count would turn into a huge size_t below. The ranges themselves are not checked
  // here: source and stripLine must leave room for count lines in both pictures.
  if (count <= 0) return;
  if (!alongColumns()) {
    // Rows lie whole and in order in both pictures: one copy.
    const size_t rowBytes = static_cast<size_t>(frame_.width) * 3;
    std::memcpy(strip + static_cast<size_t>(stripLine) * rowBytes,
                frame + static_cast<size_t>(source) * rowBytes, rowBytes * count);
    return;
  }
  // A column's pixels lie one per picture row, so each row gives a short run of count pixels. The
  // two strides differ, because the strip is kStripLength pixels wide and the frame has its own
  // width.
  const size_t stripRow = static_cast<size_t>(kStripLength) * 3;
  const size_t frameRow = static_cast<size_t>(frame_.width) * 3;
  const size_t bytes = static_cast<size_t>(count) * 3;
  for (int y = 0; y < frame_.height; ++y) {
    std::memcpy(strip + y * stripRow + static_cast<size_t>(stripLine) * 3,
                frame + y * frameRow + static_cast<size_t>(source) * 3, bytes);
  }
}

FrameSize Slit::previewSize() const {
  // Without a frame size the shape is taken as 4:3, which also keeps the division below from a
  // zero width.
  if (frame_.width <= 0 || frame_.height <= 0) return {kPreviewWidth, kPreviewWidth * 3 / 4};
  const long height =
      std::lround(static_cast<double>(kPreviewWidth) * frame_.height / frame_.width);
  return {kPreviewWidth, std::max(1, static_cast<int>(height))};
}

ViewRect Slit::marker(float at) const {
  const FrameSize preview = previewSize();
  const int extent = frameLines();
  const double shown = alongColumns() ? preview.width : preview.height;
  // Stops the marker where sampledLines stops the run, so at the frame's end it still covers the
  // lines really sampled.
  const double from = std::min(static_cast<double>(at), static_cast<double>(extent - width_));
  // In double, where 252 * 120 / 480 is exact: in float, row 252 would land on preview row
  // 62, one above the row a click on 63 chooses.
  const float first = static_cast<float>(std::floor(std::max(0.0, from) * shown / extent));
  const float thickness = static_cast<float>(std::max(1.0, std::round(width_ * shown / extent)));
  if (alongColumns()) return {first, 0.0f, thickness, static_cast<float>(preview.height)};
  return {0.0f, first, static_cast<float>(preview.width), thickness};
}

// Points outside the preview give the first or last line, so a drag may leave it. On a 160 x 120
// preview of 640 x 480, y 63 gives row 252.
int Slit::lineAtPreview(int x, int y) const {
  const FrameSize preview = previewSize();
  const int extent = frameLines();
  const int shown = alongColumns() ? preview.width : preview.height;
  const int at = alongColumns() ? x : y;
  const float scale = static_cast<float>(extent) / static_cast<float>(shown);
  return std::clamp(static_cast<int>(static_cast<float>(at) * scale), 0, extent - 1);
}

std::string Slit::text(int scanLine) const {
  std::string said = (alongColumns() ? "Column " : "Row ") + std::to_string(scanLine);
  if (width_ > 1) said += ", width " + std::to_string(width_);
  return said;
}

std::string Slit::scanLineText(int scanLine) const {
  return (alongColumns() ? "Scan column " : "Scan row ") + std::to_string(scanLine);
}

const char* Slit::directionWord() const { return alongColumns() ? "column" : "row"; }
