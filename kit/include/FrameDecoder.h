#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "FrameRate.h"
#include "FrameSize.h"

// Decodes a video source into frames as fast as they come: a file as fast as it decodes (no
// clock, the decoder's threads on, every frame kept), a camera or a live description in real
// time. Frames stay in the source's own format; only the lines asked of each are converted
// to RGB, with the colours a whole frame's conversion gives them.
class FrameDecoder {
public:
  // How waiting for a frame ended.
  enum class Next { Frame, End, Failed, Waiting };

  FrameDecoder();
  ~FrameDecoder();
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // Starts decoding source (a video file, a /dev/ node or a GStreamer source description, as
  // --source takes them), its frames scaled to size when one is given; false with reason.
  bool open(const std::string& source, std::optional<FrameSize> size, std::string& reason);
  // Waits at most milliseconds for the next frame, which then is the current one. Failed with
  // reason when the source cannot go on; End after its last frame.
  Next next(int milliseconds, std::string& reason);
  // The current frame's size.
  FrameSize frameSize() const;
  // The source is a file (it ends; its length is known).
  bool isFile() const;
  // The source's length in seconds; 0 when unknown.
  double duration();
  // Where the current frame ends in the source, and where it starts, in seconds.
  double position() const;
  double start() const;
  // The frames a second the source states; unknown when it states none.
  FrameRate frameRate() const;
  // RGB of the current frame's camera lines first to first + count - 1 (rows, or columns
  // when alongColumns), rowBytes apart from one picture row to the next: count rows as wide
  // as the frame, or count columns as tall. Null with reason when they cannot be converted.
  const unsigned char* lines(bool alongColumns, int first, int count, size_t& rowBytes,
                             std::string& reason);

private:
  double timeOf(bool end) const;

  struct State;
  std::unique_ptr<State> state;
};
