#pragma once
#include <string>

#include "FrameSize.h"

// A frame size as the settings file and the command line write it: "1280x720".
std::string frameSizeText(const FrameSize& size);
// Reads "<width>x<height>", a size a camera may be asked for; false (reason set, size
// unchanged) when the text is no size or the size lies outside kSmallestFrameSize to
// kLargestFrameSize.
bool parseFrameSize(const std::string& text, FrameSize& size, std::string& reason);
