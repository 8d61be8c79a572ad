#pragma once
// The shared main() of the GUI tests makes the QApplication after calling this hook. A test
// file may define it to prepare the process first (environment a user would have set);
// the default does nothing.
void beforeGuiApplication();
