#pragma once

// Frames a second as a source states it, numerator / denominator (30/1, 30000/1001); a
// numerator of 0 when it states none (a variable rate).
struct FrameRate {
  int numerator = 0;
  int denominator = 1;
  bool known() const { return numerator > 0 && denominator > 0; }
};
