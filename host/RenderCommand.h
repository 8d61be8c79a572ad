#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ProgramOptions.h"

class FrameDecoder;

// --render: decodes a source without a window and writes, for each scan line asked for, a
// picture of one line a frame, through the same scanner as the live strip. Prints only
// errors, and a progress line on a terminal.
class RenderCommand {
public:
  // The render the options ask for; piece, when not 0, is the most lines a picture piece
  // takes instead of the usual limits.
  explicit RenderCommand(const ProgramOptions& options, size_t piece = 0);
  ~RenderCommand();
  RenderCommand(const RenderCommand&) = delete;
  RenderCommand& operator=(const RenderCommand&) = delete;

  // Runs the render to its end: exit status 0 when done, 1 when the source cannot be read
  // (what was decoded is kept) or a picture cannot be written, 2 for a scan line outside the
  // frames, 128 + the signal's number when a signal stopped a file before its end.
  int run();

private:
  struct Scan;
  struct Plan {
    bool columns = false;
    // The line asked for, or -1 for the middle one.
    int line = -1;
    std::string path;
  };

  std::vector<Plan> plan() const;
  bool outputsFree(std::string& error) const;
  int startScans(FrameSize frame);
  bool scanFrame(std::string& error);
  void addVideoFrame(Scan& scan, const unsigned char* band);
  bool stopAsked() const;
  int finish(int status, const std::string& failure);
  std::string writtenText() const;

  const ProgramOptions& options;
  const size_t piece;
  std::unique_ptr<FrameDecoder> decoder;
  std::vector<std::unique_ptr<Scan>> scans;
  std::vector<std::string> written;
  long long frames = 0;
  // Where the first frame starts and the last one ends in the source, in seconds.
  double firstPosition = -1.0;
  double lastPosition = 0.0;
};
