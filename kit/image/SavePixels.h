#pragma once
#include <string>

struct ofPixels;

// Saves pix under the data path of fileName, as saveImageFromPixels does. lendPixels: the
// pixels are encoded in place and put back; otherwise a copy is encoded, for pixels that
// may be read meanwhile. A PNG gets pngTimes, when not empty, as its "Line times" text
// chunk. False with the reason, said in one error line, on failure.
bool savePixels(const std::string& fileName, ofPixels& pix, bool lendPixels,
                std::string& writtenPath, std::string& reason, const std::string& pngTimes = "");
