#pragma once
#include <string>

// Strip rows that the program's window shows (window rows 20 to 719, read at column 340 from
// the X server) that are not black; -1 when the window cannot be read. A source without
// black at the sampled column fills one row a new frame, so this counts frames that arrived.
int stripRowsShown(const std::string& windowId);
