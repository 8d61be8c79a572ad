#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A WebM video decoded back with GStreamer (matroskademux, vp8dec), each frame kept as the
// brightness means of its blocks: enough to compare a frame with a picture within a codec's error.
struct DecodedVideo {
  bool opened = false;
  // The decoding reached the file's end without an error (a cut file ends in one).
  bool whole = false;
  std::string error;
  int width = 0;
  int height = 0;
  int rateNumerator = 0;
  int rateDenominator = 1;
  // Each frame's time in the video, in nanoseconds, and its block means.
  std::vector<int64_t> times;
  std::vector<std::vector<uint8_t>> blocks;
};

// The brightness (luma) means of an RGB picture's blocks (rows top first, no padding):
// block x block pixels each, left to right and top to bottom. Brightness is what a video
// codec keeps best: it halves the colours' resolution.
std::vector<uint8_t> blockMeans(const unsigned char* rgb, int width, int height, int block);
// Decodes path; blocks of block x block pixels.
DecodedVideo decodeVideo(const std::string& path, int block = 4);
// The largest difference between two lists of block means.
int largestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
