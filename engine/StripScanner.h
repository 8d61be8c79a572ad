#pragma once
#include <cstddef>

#include "ScanState.h"
#include "Slit.h"

// Turns frames into strip lines, a frame at a time, with no window, grabber or panel:
// whatever gives frames (the camera, a video file) hands each one in. A new frame first
// moves the strip line on (advance), which says when the strip wrapped, then gives its
// slit's camera lines to the strip and to a line sink (write). The scan's state is the
// ScanState the scanner is given; it keeps none of its own.
class StripScanner {
public:
  // Takes the slit's camera lines besides the strip: a recording.
  class LineSink {
  public:
    virtual ~LineSink() = default;
    // One camera line: its pixels of three bytes from first on, each pixelStride bytes
    // after the one before (3 along a row, a frame row's bytes down a column).
    virtual void takeLine(const unsigned char* first, size_t pixelStride) = 0;
  };

  // Part of an RGB frame (three bytes a pixel) that holds the camera lines from first on:
  // whole rows for a row slit, whole columns for a column slit, rowBytes from one of its
  // picture rows to the next.
  struct FrameBand {
    const unsigned char* pixels = nullptr;
    int first = 0;
    size_t rowBytes = 0;
  };

  explicit StripScanner(ScanState& scan) : scan(scan) {}

  // A new frame: the strip line moves on by the slit's width, to 0 past the strip's end,
  // and a travelling scan line goes with it. True when it wrapped: the strip still holds
  // the frames before it, a whole wrap of them (the moment an auto-save takes it).
  bool advance();
  // Writes the slit's camera lines of frame into strip from the strip line on, as many as
  // the strip has room for before its end, and hands every one of them to sink unless it
  // is null. Frame and strip are RGB, three bytes a pixel, rows top first, in the slit's
  // frame and strip sizes. Returns the strip lines written: none when the scan line lies
  // outside the frame (a line past it is never read).
  LineSpan write(const unsigned char* frame, unsigned char* strip, LineSink* sink) const;
  // The camera lines the slit takes from a frame now: count 0 when the scan line lies
  // outside the frame.
  LineSpan sourceLines() const;
  // The size of a picture of those lines alone: count rows as wide as the frame, or count
  // columns as tall.
  FrameSize bandSize(LineSpan lines) const;
  // As write, from band: the frame's sourceLines() alone, RGB, packed in bandSize(), so
  // that a frame needs converting only where the slit lies.
  LineSpan writeBand(const unsigned char* band, unsigned char* strip, LineSink* sink) const;
  // Hands the slit's camera lines to sink from band, which holds at least sourceLines(),
  // and writes no strip: a scan whose lines go only to the sink (a file rendered).
  void writeLines(const FrameBand& band, LineSink& sink) const;

private:
  LineSpan writeInto(const unsigned char* pixels, const Slit& layout, int firstHeld,
                     unsigned char* strip, LineSink* sink) const;
  static void handOver(const FrameBand& band, const Slit& slit, LineSpan lines, LineSink& sink);

  ScanState& scan;
};
