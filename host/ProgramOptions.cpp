/*
 * Turns the command line into the members of ProgramOptions, or into an error text and a false
 * result. parse() walks the words from left to right, then runs the checks that need several
 * options together: checkRender(), checkOsc() and, without a render, the scan lines. Scan lines
 * are read before the frame size may be known, so their text is kept beside the numbers for
 * renderLinesFit(), scanRowFits() and scanColumnFits() to quote when a line does not fit. The help
 * and version texts and two free functions, for listen addresses and source paths, stand beside
 * the class.
 */
#include "ProgramOptions.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "FrameSizeText.h"
#include "WholeNumber.h"
#include "WindowGeometry.h"
#include "ofVideoGrabber.h"

namespace {

// The camera frame's rows, which --scan-row chooses among unless --size says otherwise.
const int kCameraRows = WindowGeometry::kCameraHeight;
// A whole number from low to high.
std::optional<int> numberIn(const std::string& text, int low, int high) {
  const std::optional<int> number = wholeNumber(text);
  if (!number || *number < low || *number > high) return std::nullopt;
  return number;
}

// The value of --name VALUE or --name=VALUE; false with the error when it is missing or empty.
bool takeValue(int argc, char** argv, int& i, const std::string& name, std::string& value,
               std::string& error) {
  const std::string arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argc) {
      error = name + " needs a value";
      return false;
    }
    // Moves the caller's index too, so that parse() does not read the value again as an option.
    // The next word is taken whatever it looks like: "--output --quiet" makes "--quiet" the path.
    value = argv[++i];
  } else {
    value = arg.substr(name.size() + 1);
  }
  if (value.empty()) {
    error = name + " needs a non-empty value";
    return false;
  }
  return true;
}

// A number of seconds above zero ("90", "2.5"); unset for anything else.
std::optional<double> secondsIn(const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // strtod alone is too lenient. Nothing read, as for "abc", and leftovers, as in "90s", are
  // refused; 1e999 overflows to infinity and fails isfinite; 0x10 would pass as 16 if the letter
  // search did not stop it.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0.0 ||
      text.find_first_of("xXnN") != std::string::npos) {
    return std::nullopt;
  }
  return seconds;
}

// "rows" of a frame rows tall: the check of one scan line, in the words of its option.
bool lineFits(const std::string& option, const char* what, int line, const std::string& text,
              int extent, std::string& error) {
  // extent is a count, so 480 rows allow 0 to 479. The message quotes text rather than line,
  // because a word that was no number arrives here as -1.
  if (line >= 0 && line < extent) return true;
  error = option + " takes a camera " + what + " from 0 to " + std::to_string(extent - 1) +
          ", not '" + text + "'";
  return false;
}

}  // namespace

// Splits value into two lists of equal length, where texts[i] is what lines[i] was read from. Both
// are cleared first, so a repeated option replaces the earlier one. A true result means at least
// one entry, which parse() relies on when it calls front(); after a false one the lists may be
// partly filled.
bool ProgramOptions::takeLines(const std::string& name, const std::string& value,
                               std::vector<int>& lines, std::vector<std::string>& texts,
                               std::string& error) {
  lines.clear();
  texts.clear();
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    // At the last piece comma is npos, and substr cuts the huge count to the end of the text.
    // "100,240" gives "100" and "240"; "100," leaves an empty second piece, which is refused.
    const std::string text = value.substr(start, comma - start);
    if (text.empty()) {
      error = name + " takes numbers separated by commas, not '" + value + "'";
      return false;
    }
    texts.push_back(text);
    // A piece that is no number is kept as -1, which no frame has, so the later range check
    // refuses it.
    lines.push_back(wholeNumber(text).value_or(-1));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Stops at the first word it cannot take and leaves the members set before it as they are, so they
// form a complete result only when this returns true. An option such as --source may be repeated,
// and the last value counts.
bool ProgramOptions::parse(int argc, char** argv, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Only noted, as --version is: the rest of the line is still parsed and checked, so a wrong
      // argument after --help still makes parse() fail.
      showHelp = true;
    } else if (arg == "--version") {
      showVersion = true;
    } else if (arg == "--source" || arg.rfind("--source=", 0) == 0) {
      // rfind with position 0 can match only at the start, which makes it a prefix test. The = is
      // part of the prefix, so --slit=row and --slit-width=3 are not mixed up, whatever the order
      // of the branches.
      if (!takeValue(argc, argv, i, "--source", source, error)) return false;
    } else if (arg == "--scan-row" || arg.rfind("--scan-row=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--scan-row", value, error)) return false;
      // Checked once the frame size is known; several only for a render.
      if (!takeLines("--scan-row", value, scanRows, scanRowTexts, error)) return false;
      // scanRowFits() looks at this first line alone, while renderLinesFit() goes through the
      // whole lists.
      scanRowText = scanRowTexts.front();
      scanRow = scanRows.front();
    } else if (arg == "--scan-column" || arg.rfind("--scan-column=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--scan-column", value, error)) return false;
      if (!takeLines("--scan-column", value, scanColumns, scanColumnTexts, error)) return false;
      scanColumnText = scanColumnTexts.front();
      scanColumn = scanColumns.front();
    } else if (arg == "--render" || arg.rfind("--render=", 0) == 0) {
      if (!takeValue(argc, argv, i, "--render", render, error)) return false;
    } else if (arg == "--output" || arg.rfind("--output=", 0) == 0) {
      if (!takeValue(argc, argv, i, "--output", output, error)) return false;
    } else if (arg == "--duration" || arg.rfind("--duration=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--duration", value, error)) return false;
      durationSeconds = secondsIn(value);
      if (!durationSeconds) {
        error = "--duration takes a number of seconds above 0, not '" + value + "'";
        return false;
      }
    } else if (arg == "--frames" || arg.rfind("--frames=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--frames", value, error)) return false;
      const std::optional<int> frames = numberIn(value, 1, 2147483647);
      if (!frames) {
        error = "--frames takes a number of frames above 0, not '" + value + "'";
        return false;
      }
      frameLimit = *frames;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--overwrite") {
      overwrite = true;
    } else if (arg == "--size" || arg.rfind("--size=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--size", value, error)) return false;
      FrameSize asked;
      std::string unusable;
      // size changes only for a value that parses, and the message names the option and both
      // limits instead of passing on the text in unusable.
      if (!parseFrameSize(value, asked, unusable)) {
        error = "--size takes a frame size WIDTHxHEIGHT from " + frameSizeText(kSmallestFrameSize) +
                " to " + frameSizeText(kLargestFrameSize) + ", not '" + value + "'";
        return false;
      }
      size = asked;
    } else if (arg == "--slit" || arg.rfind("--slit=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--slit", value, error)) return false;
      if (value != "row" && value != "column") {
        error = "--slit takes row or column, not '" + value + "'";
        return false;
      }
      // Stays unset without --slit, which checkRender() tells apart from a row slit asked for
      // outright.
      columnSlit = value == "column";
    } else if (arg == "--slit-width" || arg.rfind("--slit-width=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--slit-width", value, error)) return false;
      slitWidth = numberIn(value, 1, 64);
      if (!slitWidth) {
        error = "--slit-width takes a number of camera lines from 1 to 64, not '" + value + "'";
        return false;
      }
    } else if (arg == "--remote" || arg.rfind("--remote=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--remote", value, error)) return false;
      ListenAddress where;
      if (!parseListenAddress("--remote", value, where, error)) return false;
      remote = where;
    } else if (arg == "--osc" || arg.rfind("--osc=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--osc", value, error)) return false;
      OscEndpoint endpoint;
      if (!endpoint.parse(value, error)) return false;
      osc = endpoint;
    } else if (arg == "--osc-allow" || arg.rfind("--osc-allow=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--osc-allow", value, error)) return false;
      if (!parseOscHosts(value, oscAllow, error)) return false;
    } else if (arg == "--auto-save") {
      autoSave = true;
    } else if (arg == "--preview") {
      preview = true;
    } else if (arg == "--travelling") {
      travelling = true;
    } else if (arg == "--fullscreen") {
      fullscreen = true;
    } else if (arg == "--record") {
      record = true;
    } else if (arg == "--line-times") {
      lineTimes = true;
    } else if (arg == "--record-video") {
      recordVideo = true;
    } else if (arg == "--present") {
      // The screen is optional: a next word that is no option is it.
      const bool named = i + 1 < argc && argv[i + 1][0] != '-';
      // present holds a value even when no screen is named, which is how the option is known to be
      // given. In "--present 1 --preview" the 1 is the screen; in "--present --preview" the next
      // word is left for the loop. A screen whose name starts with - needs the --present=NAME
      // form.
      present = named ? std::string(argv[++i]) : std::string();
    } else if (arg.rfind("--present=", 0) == 0) {
      std::string value;
      if (!takeValue(argc, argv, i, "--present", value, error)) return false;
      present = value;
    } else {
      error = "unknown argument '" + arg + "'";
      return false;
    }
  }
  // checkRender() comes before the line checks because it leaves at most one line of each kind
  // without a render, the one scanRow or scanColumn holds.
  if (!checkRender(error) || !checkOsc(error)) return false;
  // A render checks its lines against the frames it decodes.
  if (!render.empty()) return true;
  if (scanColumn && size && !scanColumnFits(size->width, error)) return false;
  // Without --size the frame's width is not known yet, so only a negative column, or a word that
  // was no number, is refused, and kCameraWidth just supplies the range in the message. A column
  // of 5000 passes here.
  if (scanColumn && *scanColumn < 0 && !scanColumnFits(WindowGeometry::kCameraWidth, error))
    return false;
  return checkScanRow(error);
}

// Each mode has a list of pairs, whether an option was given and its name, for the options it
// refuses. The first one given is named in the error, so the order of the list decides which of
// several is reported. A new option that suits one mode only belongs in the other mode's list.
bool ProgramOptions::checkRender(std::string& error) const {
  if (render.empty()) {
    for (const auto& [given, name] : {std::pair{!output.empty(), "--output"},
                                      {overwrite, "--overwrite"},
                                      {quiet, "--quiet"},
                                      {durationSeconds.has_value(), "--duration"},
                                      {frameLimit.has_value(), "--frames"}}) {
      if (given) {
        error = std::string(name) + " needs --render";
        return false;
      }
    }
    if (scanRows.size() > 1 || scanColumns.size() > 1) {
      error = std::string(scanRows.size() > 1 ? "--scan-row" : "--scan-column") +
              " takes one line unless with --render";
      return false;
    }
    return true;
  }
  if (output.empty()) {
    error = "--render needs --output";
    return false;
  }
  // --osc-allow needs no entry: --osc is refused here, and without it checkOsc() refuses the list
  // of hosts.
  for (const auto& [given, name] : {std::pair{!source.empty(), "--source"},
                                    {autoSave, "--auto-save"},
                                    {preview, "--preview"},
                                    {fullscreen, "--fullscreen"},
                                    {record, "--record"},
                                    {recordVideo, "--record-video"},
                                    {present.has_value(), "--present"},
                                    {remote.has_value(), "--remote"},
                                    {osc.has_value(), "--osc"}}) {
    if (given) {
      error = std::string(name) + " cannot be used with --render";
      return false;
    }
  }
  // Only an explicit --slit can contradict the lines: "--slit column" with "--scan-row 100" fails,
  // while without --slit rows and columns may be given together.
  if (columnSlit && (*columnSlit ? !scanRows.empty() : !scanColumns.empty())) {
    error = std::string("--slit ") + (*columnSlit ? "column" : "row") + " renders no " +
            (*columnSlit ? "--scan-row" : "--scan-column");
    return false;
  }
  return true;
}

// OSC has no authentication of its own: on an address other machines reach, only the hosts
// named are heard; on loopback only this machine is, and a list would say otherwise.
bool ProgramOptions::checkOsc(std::string& error) const {
  if (!osc) {
    if (!oscAllow.empty()) error = "--osc-allow needs --osc";
    return oscAllow.empty();
  }
  if (osc->isLoopback() && !oscAllow.empty()) {
    error = "--osc-allow is for an --osc address other machines reach; on " +
            addressText(osc->address) + " only this machine is heard";
    return false;
  }
  // Past this test and the one before, hosts are listed exactly when the address is not a loopback
  // one.
  if (!osc->isLoopback() && oscAllow.empty()) {
    error = "--osc " + osc->text() +
            " is reached from other machines: name the hosts to take commands from with "
            "--osc-allow HOST[,HOST...]";
    return false;
  }
  return true;
}

// Rows are held against the frame's height and columns against its width, up to the first that
// does not fit. Unlike scanRowFits() it resets nothing. One index reads both number and text,
// which takeLines() keeps in step.
bool ProgramOptions::renderLinesFit(FrameSize frame, std::string& error) const {
  for (size_t i = 0; i < scanRows.size(); ++i) {
    if (!lineFits("--scan-row", "row", scanRows[i], scanRowTexts[i], frame.height, error))
      return false;
  }
  for (size_t i = 0; i < scanColumns.size(); ++i) {
    if (!lineFits("--scan-column", "column", scanColumns[i], scanColumnTexts[i], frame.width,
                  error))
      return false;
  }
  return true;
}

// A row of the frame --size asks for, whichever of --scan-row and --size came first. Without
// --size the frame is the camera's, known once it opened (scanRowFits); no frame has a
// negative row, nor one that is no number.
bool ProgramOptions::checkScanRow(std::string& error) {
  if (!scanRow) return true;
  if (size) return scanRowFits(size->height, error);
  // A row of 0 or more passes for now. A negative one fails in scanRowFits() whatever the count,
  // so kCameraRows only supplies the range in the message.
  return *scanRow >= 0 || scanRowFits(kCameraRows, error);
}

// A row that does not fit is reported and then forgotten: with scanRow reset, a second call
// returns true, as if no row had been asked for. With 480 rows, 479 is kept and 480 is dropped.
bool ProgramOptions::scanRowFits(int rows, std::string& error) {
  if (!scanRow || (*scanRow >= 0 && *scanRow < rows)) return true;
  error = "--scan-row takes a camera row from 0 to " + std::to_string(rows - 1) + ", not '" +
          scanRowText + "'";
  scanRow.reset();
  return false;
}

bool ProgramOptions::scanColumnFits(int columns, std::string& error) {
  if (!scanColumn || (*scanColumn >= 0 && *scanColumn < columns)) return true;
  // The column is known not to fit here, so the result is ignored and the call serves for its
  // message alone. The reset has to follow it, since the call reads the column.
  lineFits("--scan-column", "column", *scanColumn, scanColumnText, columns, error);
  scanColumn.reset();
  return false;
}

std::string ProgramOptions::tryHelp() {
  return "Try 'marbel-rowdrift --help' for more information.\n";
}

// Only the strip's size and the last and middle rows are worked out from constants; other limits,
// such as the 1 to 64 of --slit-width, are typed into the text. A changed limit or a new option in
// parse() has to be repeated here by hand.
std::string ProgramOptions::usage() {
  using namespace WindowGeometry;
  const std::string strip = std::to_string(kStripWidth) + " x " + std::to_string(kStripHeight);
  const std::string lastRow = std::to_string(kCameraRows - 1);
  const std::string middleRow = std::to_string(kCameraRows / 2);
  return "Usage: marbel-rowdrift [--source SOURCE] [--auto-save] [--preview] [--travelling]\n"
         "                       [--fullscreen] [--record] [--record-video]\n"
         "                       [--scan-row N] [--slit row|column] [--slit-width N]\n"
         "                       [--size WxH] [--scan-column N] [--line-times]\n"
         "                       [--present [SCREEN]] [--remote [ADDRESS:]PORT]\n"
         "                       [--osc [ADDRESS:]PORT] [--osc-allow HOST[,HOST...]]\n"
         "       marbel-rowdrift --render SOURCE --output PATH [--scan-row N[,N...]]\n"
         "                       [--scan-column N[,N...]] [--slit row|column]\n"
         "                       [--slit-width N] [--travelling] [--size WxH]\n"
         "                       [--duration SECONDS] [--frames N] [--overwrite] [--quiet]\n"
         "                       [--line-times]\n"
         "\n"
         "Builds a " +
         strip +
         " strip picture from one row of every camera frame.\n"
         "\n"
         "  --source SOURCE  use SOURCE instead of the first camera: a video file,\n"
         "                   a device node such as /dev/video2, or a GStreamer source\n"
         "                   description such as \"videotestsrc pattern=ball is-live=true\"\n"
         "  --auto-save      start with auto-save on every wrap switched on\n"
         "  --preview        start with the live preview shown\n"
         "  --travelling     start with the travelling scan line switched on\n"
         "  --fullscreen     start in full screen\n"
         "  --record         start recording the long strip\n"
         "  --record-video   start recording the strip as a video (WebM) in the snapshot\n"
         "                   folder, a frame for each camera frame\n"
         "  --scan-row N     sample camera row N (0 to H - 1 of the frame the camera opens\n"
         "                   at: " +
         lastRow +
         " for 640 x 480, H - 1 with --size) for this run,\n"
         "                   instead of the row chosen last time (the middle, " +
         middleRow +
         ",\n"
         "                   unless one was chosen)\n"
         "  --slit row|column\n"
         "                   sample a camera row (a 640 x 700 strip, filled top to bottom)\n"
         "                   or a camera column (a 700 x 480 strip, filled left to right)\n"
         "                   in this run, instead of the slit chosen last time\n"
         "  --slit-width N   sample N camera lines (1 to 64) a frame, the strip advancing\n"
         "                   N lines, in this run, instead of the width chosen last time\n"
         "  --size WxH       ask the camera for W x H frames (160x120 to 3840x2160) in this\n"
         "                   run: a W x 700 row strip, a 700 x H column strip\n"
         "  --scan-column N  sample camera column N with a column slit in this run, instead\n"
         "                   of the column chosen last time, as --scan-row does for rows\n"
         "  --line-times     write beside each long strip (and each picture a render makes)\n"
         "                   a CSV file of when every line was taken (NAME.csv for NAME.png)\n"
         "  --present [SCREEN]\n"
         "                   show the strip, as large as it fits, in a window of its own\n"
         "                   covering SCREEN (a number from 0 or a name, as View > Present\n"
         "                   on lists them; without it, the first screen other than the\n"
         "                   primary one, or the only one)\n"
         "  --remote [ADDRESS:]PORT\n"
         "                   serve the remote control, a web page and a JSON API over\n"
         "                   HTTP, on PORT (0: any free one) of 127.0.0.1 unless ADDRESS\n"
         "                   is given; another address asks every request for the token\n"
         "                   in the link printed at start\n"
         "  --osc [ADDRESS:]PORT\n"
         "                   take OSC commands over UDP on PORT at ADDRESS, an IPv4 address\n"
         "                   (127.0.0.1, this machine alone, unless given); each command is\n"
         "                   answered with the program's state\n"
         "  --osc-allow HOST[,HOST...]\n"
         "                   with --osc on an address other machines reach, take commands\n"
         "                   from these hosts (IPv4 addresses) alone\n"
         "\n"
         "  --render SOURCE  without a window, decode SOURCE (a video file as fast as it\n"
         "                   decodes; a camera or a live description in real time until\n"
         "                   Ctrl+C) into a picture of one line a frame, every frame:\n"
         "                   a row slit gives a picture as wide as the frame, one row a\n"
         "                   frame; a column slit one column a frame\n"
         "  --output PATH    write the render's picture to PATH (PNG), in pieces of at most\n"
         "                   1,000,000 rows or 32,768 columns: PATH, PATH-2... With several\n"
         "                   scan lines (--scan-row 100,240,400), one picture each, named\n"
         "                   PATH-row100... A PATH ending in .webm is a video of the\n"
         "                   strip growing instead, a frame for each frame decoded\n"
         "  --overwrite      replace an existing picture (without it, it is kept and the\n"
         "                   render ends with status 1 before it starts)\n"
         "  --duration SECONDS\n"
         "                   stop the render after SECONDS of the source\n"
         "  --frames N       stop the render after N frames\n"
         "  --quiet          print nothing but errors (no progress line on a terminal)\n"
         "  --version        show the version\n"
         "  --help           show this text\n";
}

std::string ProgramOptions::version() {
  // MR_VERSION has to be text, as it is joined to a std::string.
  return std::string("marbel-rowdrift ") + MR_VERSION + "\n";
}

// Accepts PORT, HOST:PORT and [HOST]:PORT, and writes to where only on success. "8080" alone means
// 127.0.0.1. Brackets let an address contain colons: in "[::1]:8080" the "]:" is found at 4, which
// gives the host "::1" and the port "8080".
bool parseListenAddress(const std::string& option, const std::string& text, ListenAddress& where,
                        std::string& error) {
  std::string host = "127.0.0.1";
  std::string port = text;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find("]:");
    // Without "]:" both parts become empty, so that the common test below refuses the text.
    if (close == std::string::npos) port.clear();
    host = close == std::string::npos ? "" : text.substr(1, close - 1);
    port = close == std::string::npos ? "" : text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    // Splits at the last colon, so "::1:80" gives the host "::1", which is refused below for
    // having a colon without brackets.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  const std::optional<int> number = numberIn(port, 0, 65535);
  if (host.empty() || (host.find(':') != std::string::npos && text[0] != '[') || !number) {
    error = option + " takes [ADDRESS:]PORT with a port from 0 to 65535, not '" + text + "'";
    return false;
  }
  where.host = host;
  where.port = *number;
  return true;
}

// Makes a relative file name absolute, so that it no longer depends on the current directory, and
// returns other sources, such as a description, as they came. In /work, "clips/../a.webm" becomes
// "/work/a.webm".
std::string resolveSource(const std::string& source) {
  if (source.empty() || source[0] == '/') return source;
  // With an error code a failed lookup counts as no regular file instead of throwing, and
  // sourceNamesAFile() then decides.
  std::error_code ec;
  // A missing file is made absolute too, so that its error line names the path looked at.
  if (!std::filesystem::is_regular_file(source, ec) && !ofVideoGrabber::sourceNamesAFile(source))
    return source;
  return std::filesystem::absolute(source, ec).lexically_normal().string();
}
