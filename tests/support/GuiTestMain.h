#pragma once
// The shared main() of the GUI tests points the config folder at a temporary one, then
// calls this hook before it makes the QApplication. A test program of its own may define
// it to prepare the process first (environment a user would have set, such as a scale
// factor); the default does nothing.
void beforeGuiApplication();
