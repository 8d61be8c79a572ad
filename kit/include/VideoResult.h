#pragma once
#include <string>

// How one video ended: a WebM in place holding frames (and dropped the rest), or why not.
struct VideoResult {
  bool ok = false;
  std::string path;       // the video; on failure the file concerned
  long long frames = 0;   // video frames it holds
  long long dropped = 0;  // frames dropped because the encoder was behind
  std::string reason;     // why it failed, or why it was cut short (its frames stay)
  std::string note;       // why the program ended it, when it did so itself
  bool said = false;      // its failure was reported when the video stopped
};
