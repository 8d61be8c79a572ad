#pragma once
#include <string>

class ProgramOptions;
class QWidget;

// Builds the QApplication, loads the interface file (see interfaceFilePath), makes the
// controller and the delegate, starts the switches the options ask for and runs the event
// loop; ends the process with its status.
[[noreturn]] void runApplicationMainLoop(const ProgramOptions& options);

// Loads the interface and wires the view, controller and delegate; null (with one error
// line) when the file is missing or broken. Needs a QApplication.
QWidget* loadInterface(const std::string& path);

// The interface file beside the executable (a build tree), else the installed one under
// the data folder; "" with one error line naming both when neither exists.
std::string interfaceFilePath();
