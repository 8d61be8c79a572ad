#pragma once

// The width and height of a camera's frames, in pixels.
struct FrameSize {
  int width = 0;
  int height = 0;
};

inline bool operator==(const FrameSize& a, const FrameSize& b) {
  return a.width == b.width && a.height == b.height;
}
inline bool operator!=(const FrameSize& a, const FrameSize& b) { return !(a == b); }

// The smallest and largest frames a camera may be asked for.
constexpr FrameSize kSmallestFrameSize{160, 120};
constexpr FrameSize kLargestFrameSize{3840, 2160};

// True when both sides lie within kSmallestFrameSize..kLargestFrameSize.
inline bool isUsableFrameSize(const FrameSize& size) {
  return size.width >= kSmallestFrameSize.width && size.width <= kLargestFrameSize.width &&
         size.height >= kSmallestFrameSize.height && size.height <= kLargestFrameSize.height;
}
