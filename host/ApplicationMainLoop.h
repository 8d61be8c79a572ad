#pragma once
#include <string>

class QWidget;

// Builds the QApplication, loads the interface file beside the executable, makes the
// controller and the delegate and runs the event loop; ends the process with its status.
[[noreturn]] void runApplicationMainLoop();

// Loads the interface and wires the view, controller and delegate; null (with one error
// line) when the file is missing or broken. Needs a QApplication.
QWidget* loadInterface(const std::string& path);

// The interface file beside the executable.
std::string interfaceFilePath();
