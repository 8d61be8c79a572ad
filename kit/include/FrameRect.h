#pragma once

// A rectangle of a camera frame, in pixels: its top left corner and its size.
struct FrameRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
