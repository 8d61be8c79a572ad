#pragma once

// Frames a second as a fraction, as a video source states it: 30/1, 30000/1001. Zero when
// the source states none (a variable rate).
struct FrameRate {
  int numerator = 0;
  int denominator = 1;
  bool known() const { return numerator > 0 && denominator > 0; }
};
