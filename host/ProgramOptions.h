#pragma once
#include <string>

// The command line: an optional --source SOURCE, or --help, or --version.
class ProgramOptions {
public:
  // Reads argv; false with a message in error when the line cannot be used.
  bool parse(int argc, char** argv, std::string& error);
  // The usage text printed by --help.
  static std::string usage();
  // The line printed by --version.
  static std::string version();

  bool showHelp = false;
  bool showVersion = false;
  // The video source as typed, or empty for the first camera.
  std::string source;
};

// A relative path to a file (existing, or text that reads as a file's path) made absolute
// against the current folder; anything else (a device node, a description) as given.
std::string resolveSource(const std::string& source);
