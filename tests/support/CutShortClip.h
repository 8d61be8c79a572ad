#pragma once
#include <string>

// Runs a pipeline description that ends in "filesink name=out" into path until its end;
// false when it fails or takes more than 30 s.
bool encodeClip(const std::string& description, const std::string& path);
// Writes a few seconds of VP8 video in WebM at 640x480 to path and cuts the file after its
// first 100 kB, as an interrupted copy leaves it; false when it cannot be made.
bool makeCutShortClip(const std::string& path);
