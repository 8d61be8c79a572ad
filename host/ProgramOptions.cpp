#include "ProgramOptions.h"

#include <filesystem>

#include "ofVideoGrabber.h"

bool ProgramOptions::parse(int argc, char** argv, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      showHelp = true;
    } else if (arg == "--version") {
      showVersion = true;
    } else if (arg == "--source") {
      if (i + 1 >= argc) {
        error = "--source needs a value";
        return false;
      }
      source = argv[++i];
      if (source.empty()) {
        error = "--source needs a non-empty value";
        return false;
      }
    } else if (arg.rfind("--source=", 0) == 0) {
      source = arg.substr(9);
      if (source.empty()) {
        error = "--source needs a non-empty value";
        return false;
      }
    } else {
      error = "unknown argument '" + arg + "'";
      return false;
    }
  }
  return true;
}

std::string ProgramOptions::usage() {
  return "Usage: marbel-rowdrift [--source SOURCE]\n"
         "\n"
         "Builds a 640 x 700 strip picture from one row of every camera frame.\n"
         "\n"
         "  --source SOURCE  use SOURCE instead of the first camera: a video file,\n"
         "                   a device node such as /dev/video2, or a GStreamer source\n"
         "                   description such as \"videotestsrc pattern=ball is-live=true\"\n"
         "  --version        show the version\n"
         "  --help           show this text\n";
}

std::string ProgramOptions::version() { return std::string("marbel-rowdrift ") + MR_VERSION + "\n"; }

std::string resolveSource(const std::string& source) {
  if (source.empty() || source[0] == '/') return source;
  std::error_code ec;
  // A missing file is made absolute too, so that its error line names the path looked at.
  if (!std::filesystem::is_regular_file(source, ec) && !ofVideoGrabber::sourceNamesAFile(source))
    return source;
  return std::filesystem::absolute(source, ec).lexically_normal().string();
}
