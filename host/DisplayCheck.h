#pragma once
#include <string>

// True when the window system can be reached: a Wayland display is named, or the X
// display in DISPLAY accepts a connection, or Qt is told to use a platform that needs
// none (QT_QPA_PLATFORM=offscreen, say). Otherwise false with the reason.
bool displayAvailable(std::string& reason);
// True when a window manager runs on the X display the application uses (it has set
// _NET_SUPPORTING_WM_CHECK on the root window), and on any other platform, whose
// compositor manages the windows.
bool windowManagerRunning();
