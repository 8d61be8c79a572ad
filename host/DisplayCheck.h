#pragma once
#include <string>

// True when the window system can be reached: a Wayland display is named, or the X
// display in DISPLAY accepts a connection, or Qt is told to use a platform that needs
// none (QT_QPA_PLATFORM=offscreen, say). Otherwise false with the reason.
bool displayAvailable(std::string& reason);
