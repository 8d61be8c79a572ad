#pragma once
#include <optional>
#include <string>
#include <vector>

#include "FrameSize.h"
#include "OscEndpoint.h"

// Where a server listens: an address (IPv4, or IPv6 in brackets on the command line) and a
// port (0: any free one).
struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = 0;
};

// "[ADDRESS:]PORT" ("8080", "0.0.0.0:8080", "[::1]:8080") into where; false with the
// error, in the words of option, when it is none. The address is checked when listening.
bool parseListenAddress(const std::string& option, const std::string& text, ListenAddress& where,
                        std::string& error);

// The command line: the video source, the switches to start with, a file to render instead,
// --help, --version.
class ProgramOptions {
public:
  // Reads argv; false with a message in error when the line cannot be used.
  bool parse(int argc, char** argv, std::string& error);
  // The usage text printed by --help.
  static std::string usage();
  // The line printed by --version.
  static std::string version();
  // The line that follows the message about a bad command line, pointing to --help.
  static std::string tryHelp();
  // False with the error (and --scan-row dropped) when --scan-row is no row of a frame rows
  // tall: the camera's, once it opened.
  bool scanRowFits(int rows, std::string& error);
  // As scanRowFits, for --scan-column and a frame columns wide.
  bool scanColumnFits(int columns, std::string& error);
  // False with the error when a scan line of a render lies outside a frame of that size.
  bool renderLinesFit(FrameSize frame, std::string& error) const;

  bool showHelp = false;
  bool showVersion = false;
  // The video source as typed, or empty for the first camera.
  std::string source;
  // Switches on at start, as if their check boxes had been ticked.
  bool autoSave = false;
  bool preview = false;
  bool travelling = false;
  bool fullscreen = false;
  bool record = false;
  // A CSV file of every line's time beside each long strip, or each picture a render makes.
  bool lineTimes = false;
  // Starts recording the strip as a video, as if Capture > Record video had been ticked.
  bool recordVideo = false;
  // --present [SCREEN]: a presentation from the start, on the screen named or numbered
  // (empty: the one Presenter::screenFor picks). Checked against the screens once Qt runs.
  std::optional<std::string> present;
  // The fixed scan row for this run (0 to the frame's last row), instead of the one
  // remembered. Without --size, parse() leaves a row past 479 for scanRowFits.
  std::optional<int> scanRow;
  // The camera frame size for this run (160 x 120 to 3840 x 2160); unset, 640 x 480 or the
  // camera's stored size.
  std::optional<FrameSize> size;
  // The slit for this run: true for a column slit, false for a row slit; unset, the one
  // remembered.
  std::optional<bool> columnSlit;
  // The slit's width in camera lines for this run (1 to 64); unset, the one remembered.
  std::optional<int> slitWidth;
  // The fixed scan column for this run, as scanRow for a column slit.
  std::optional<int> scanColumn;
  // --remote: where the remote control's HTTP server listens; unset, none does.
  std::optional<ListenAddress> remote;
  // --osc: where OSC commands are taken (off when unset), and from which hosts (--osc-allow,
  // for an address other machines reach).
  std::optional<OscEndpoint> osc;
  std::vector<in_addr> oscAllow;

  // --render: the source to render into pictures, without a window; empty for a live run.
  std::string render;
  // Where the picture goes (--output), and whether an existing one is replaced.
  std::string output;
  bool overwrite = false;
  // Only errors are printed.
  bool quiet = false;
  // Where a render stops before the source's end: after so many seconds of it, or frames.
  std::optional<double> durationSeconds;
  std::optional<long long> frameLimit;
  // The scan rows and columns of a render, one picture each (negative: no number).
  std::vector<int> scanRows;
  std::vector<int> scanColumns;

private:
  // False with the error when --scan-row is no row of the frame --size asks for, or of none.
  bool checkScanRow(std::string& error);
  // False with the error when the options of a render, or those only a render takes, do not
  // go together.
  bool checkRender(std::string& error) const;
  // False with the error when --osc and --osc-allow do not go together.
  bool checkOsc(std::string& error) const;
  bool takeLines(const std::string& name, const std::string& value, std::vector<int>& lines,
                 std::vector<std::string>& texts, std::string& error);
  std::string scanRowText;
  std::string scanColumnText;
  std::vector<std::string> scanRowTexts;
  std::vector<std::string> scanColumnTexts;
};

// A relative path to a file (existing, or text that reads as a file's path) made absolute
// against the current folder; anything else (a device node, a description) as given.
std::string resolveSource(const std::string& source);
