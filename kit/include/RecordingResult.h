#pragma once
#include <string>

// How one long strip recording, or one picture of it, ended: a PNG in place, or why not.
struct RecordingResult {
  bool ok = false;
  std::string path;          // the PNG in place; on failure the line file concerned
  long long lines = 0;       // the lines it holds: rows, or columns when columns is set
  bool columns = false;      // a column strip's recording, time running left to right
  std::string reason;        // why it failed; when ok, why lineFile stays (empty when it went)
  bool recovered = false;    // a recording a crashed run left behind
  std::string lineFile;      // the line file the lines came from
  std::string timesFile;     // the CSV of the lines' times beside the PNG; empty when none
  std::string timesFailure;  // why that CSV could not be written; empty when it was
};
