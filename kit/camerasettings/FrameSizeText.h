#pragma once
#include <string>

#include "FrameSize.h"

// A frame size as the settings file keeps it: "1280x720".
std::string frameSizeText(const FrameSize& size);
// Reads a stored size; false (reason set) when the text is no "<width>x<height>" or the
// size is not one a camera may be asked for.
bool parseFrameSize(const std::string& text, FrameSize& size, std::string& reason);
