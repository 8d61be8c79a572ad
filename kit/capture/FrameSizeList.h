#pragma once
#include <gst/gst.h>

#include <vector>

#include "FrameSize.h"

// The frame sizes caps allow, largest first, each once, only those isUsableFrameSize
// accepts: the fixed sizes of their raw and JPEG structures, and for a structure with a
// range (or no size at all) the common sizes inside it. Empty for ANY, empty or null caps.
std::vector<FrameSize> frameSizesOf(const GstCaps* caps);
