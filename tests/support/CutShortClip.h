#pragma once
#include <string>

// Writes a few seconds of VP8 video in WebM at 640x480 to path and cuts the file after its
// first 100 kB, as an interrupted copy leaves it; false when it cannot be made.
bool makeCutShortClip(const std::string& path);
