#pragma once
#include <functional>
#include <string>

// One line saying what the program is doing (the camera in use, why there is none, the last
// snapshot), for a window to show. Set and read on the main thread only.

// Replaces the status text and passes it to the listener, if one is set.
void ofSetStatusText(const std::string& text);
// The status text shown: the one set last, or the hover text while there is one; empty
// before the first.
std::string ofGetStatusText();
// Shows text in place of the status while the pointer rests on something it describes;
// status texts set meanwhile wait under it. ofEndStatusHover shows the latest of them again.
void ofSetStatusHover(const std::string& text);
void ofEndStatusHover();
// Sets the one function told of every new status text; an empty one detaches it.
void ofSetStatusListener(std::function<void(const std::string&)> listener);
