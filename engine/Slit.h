#pragma once
#include <string>

#include "FrameSize.h"

// Which way the slit lies: a camera row into a strip filled top to bottom, or a camera column
// into a strip filled left to right.
enum class SlitDirection { Row, Column };

// A run of lines: camera rows or columns, or strip lines, whichever the slit lies along.
struct LineSpan {
  int first = 0;
  int count = 0;
};

// A rectangle in floating-point view units (the preview's marker).
struct ViewRect {
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
};

// The slit's geometry on one camera frame size: which camera lines a frame gives, where they
// go in the strip and how the preview shows them. "Lines" are camera rows for a row slit and
// camera columns for a column slit; the strip advances along them and wraps after
// kStripLength. A value: the engine makes one from its scan state (ScanState::slit) and asks
// it instead of branching on direction.
class Slit {
public:
  // Lines one wrap of the strip takes, in either direction.
  static constexpr int kStripLength = 700;
  // The widest slit, in camera lines.
  static constexpr int kMaxWidth = 64;
  // The preview's width on screen; its height follows the frame's shape.
  static constexpr int kPreviewWidth = 160;

  Slit() = default;
  // A slit of width lines (clamped to 1..kMaxWidth) on frames of the given size.
  Slit(SlitDirection direction, int width, FrameSize frame);

  SlitDirection direction() const { return direction_; }
  bool alongColumns() const { return direction_ == SlitDirection::Column; }
  int width() const { return width_; }
  FrameSize frame() const { return frame_; }

  // The camera lines across which the slit can be placed: the frame's height for a row
  // slit, its width for a column slit.
  int frameLines() const;
  // The pixels in one camera line: the frame's width for a row slit, its height for a column.
  int lineLength() const;
  // The strip: as wide as the frame and kStripLength tall for rows; kStripLength wide and as
  // tall as the frame for columns.
  FrameSize stripSize() const;
  // The line the slit stands on when none was chosen.
  int middleLine() const { return frameLines() / 2; }
  // line kept inside the frame.
  int clampLine(int line) const;

  // The camera lines a frame gives with the scan line at position at: width lines from
  // ceil(at), moved back so that all of them lie in the frame. count 0 when at lies
  // outside the frame (a line past it is never read).
  LineSpan sampledLines(float at) const;
  // The strip lines a frame written at stripLine fills on screen: the slit's width, or what
  // is left of the strip before its end.
  LineSpan stripLinesAt(int stripLine) const;
  // Where the travelling scan line stands while strip line stripLine is written: it crosses
  // the frame in step with the strip.
  float travellingLine(int stripLine) const;

  // Copies count camera lines from source on of an RGB frame into the strip's lines from
  // stripLine on (three bytes a pixel, rows top first, no padding, in both pictures).
  void copyLines(const unsigned char* frame, unsigned char* strip, int source, int stripLine,
                 int count) const;

  // The preview's size: kPreviewWidth wide, in the frame's shape (160 x 120 for 640 x 480).
  FrameSize previewSize() const;
  // The marker over the preview, relative to its top-left corner: the camera lines sampled
  // from at, at least one preview line thick, across the whole preview.
  ViewRect marker(float at) const;
  // The camera line shown at point (x, y) of the preview, relative to its top-left corner,
  // clamped to the frame.
  int lineAtPreview(int x, int y) const;

  // The slit as the status line says it: "Row 240", "Column 320, width 4".
  std::string text(int scanLine) const;
  // The line chosen, as the status line says it: "Scan row 240", "Scan column 320".
  std::string scanLineText(int scanLine) const;
  // The stored choice's word for the direction: "row" or "column".
  const char* directionWord() const;

private:
  SlitDirection direction_ = SlitDirection::Row;
  int width_ = 1;
  FrameSize frame_{640, 480};
};
