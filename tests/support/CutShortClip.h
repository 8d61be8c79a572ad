#pragma once
#include <string>

// Runs a pipeline description that ends in "filesink name=out" into path until its end;
// false when it fails or takes more than 30 s.
bool encodeClip(const std::string& description, const std::string& path);
// Writes a few seconds of VP8 video in WebM at 640x480 to path and cuts the file after its
// first 100 kB, as an interrupted copy leaves it; false when it cannot be made.
bool makeCutShortClip(const std::string& path);
// Writes a VP8/WebM clip of `frames` frames (at most 64) at `fps` frames a second, each one
// solid colour that tells its number (numberOfColour); false when it cannot be made.
bool makeNumberedClip(const std::string& path, int frames, int fps);
// The number of the numbered clip's frame a pixel comes from; -1 for a colour of none.
int numberOfColour(const unsigned char* rgb);
