#pragma once
#include <functional>
#include <string>

// One line saying what the program is doing (the camera in use, why there is none, the last
// snapshot), for a window to show. Set and read on the main thread only.

// Replaces the status text and passes it to the listener, if one is set.
void ofSetStatusText(const std::string& text);
// The status text set last; empty before the first.
std::string ofGetStatusText();
// Sets the one function told of every new status text; an empty one detaches it.
void ofSetStatusListener(std::function<void(const std::string&)> listener);
