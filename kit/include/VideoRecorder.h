#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ChangedLines.h"
#include "FrameRate.h"
#include "FrameSize.h"
#include "VideoResult.h"

class WebmEncoding;

// Records a picture that changes frame by frame (the strip) as a WebM video (VP8), one
// video frame for each frame handed over, stamped at the source's rate. The file is claimed
// when the recording starts and written as the frames are encoded, off the caller's thread:
// a process killed at any moment leaves a video that plays to its last second. A frame that
// comes while the encoder is behind is dropped and counted; the caller never waits for the
// encoder (unless it asks to keep every frame, as a render does). Once stopped, the file is
// finished in the background and its result waits here until collected.
class VideoRecorder {
public:
  using Changed = ChangedLines;

  VideoRecorder();
  // Stops a recording still running and has it finished in the background.
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Claims strip_<ms>.webm in folder (the next free number when taken; never an existing
  // file); the video itself starts with the first frame. False with reason.
  bool start(const std::string& folder, std::string& reason);
  // Starts a video that takes the name path only once finished (see finish); an existing
  // file there is refused then, unless replace. False with reason.
  bool startAs(const std::string& path, bool replace, std::string& reason);
  // A frame waits for the encoder instead of being dropped.
  void keepEveryFrame(bool keep) { waits = keep; }
  // Hands over the next frame: size RGB pixels, rows top first, of a source of rate
  // frames a second; the first frame fixes the video's size and rate. Never waits unless
  // keepEveryFrame. Does nothing when not recording or after a failure.
  void addFrame(const unsigned char* rgb, FrameSize size, FrameRate rate, const Changed& changed);
  // Stops: the frames handed over are still encoded, then the file is finished in the
  // background (takeFinished). note says why, when the program ended the video itself. A
  // video with no frame leaves no file.
  void stop(const std::string& note = "");
  // Stops and waits (bounded) until the file is finished and, for startAs, named: written
  // gets its path. False with reason when it failed; a video with no frame leaves no file.
  bool finish(std::vector<std::string>& written, std::string& reason);
  // True between start and stop, even after a failure.
  bool isRecording() const { return recording; }
  // True with reason once the video cannot go on (the file or the encoder failed).
  bool hasFailed(std::string& reason);
  // Frames handed to the encoder, and frames dropped, since start.
  long long frames() const { return taken; }
  long long dropped() const { return droppedFrames; }
  // The video's size: zero until its first frame.
  FrameSize size() const;
  // The file being written.
  const std::string& path() const { return target; }
  // "Video 0:12, 360 frames", with ", 4 dropped" once frames were dropped.
  std::string progressText() const;

  // The videos finished since the last call, oldest first.
  static std::vector<VideoResult> takeFinished();
  // Blocks until every video stopped is finished.
  static void waitUntilIdle();
  // Stops every recording still running, finishes them (each within a bounded wait) and
  // prints the failures nobody collected. The exit handler calls it.
  static void finishAll();
  // "Saved strip_<ms>.webm (N frames)", with ", D dropped" when frames were dropped.
  static std::string describe(const VideoResult& result);

private:
  bool claim(const std::string& folder, std::string& reason);
  void started();
  bool begin(FrameSize size, FrameRate rate, bool columns, std::string& reason);
  // What the video holds so far, as its result says it; note as for stop.
  VideoResult soFar(const std::string& note) const;
  void discard();

  bool recording = false;
  bool waits = false;
  int fd = -1;
  // The name the video has, or takes once finished; for startAs, the temporary it is
  // written to until then.
  std::string target;
  std::string temporary;
  bool replace = false;
  std::unique_ptr<WebmEncoding> encoding;
  std::string failure;
  long long taken = 0;
  long long droppedFrames = 0;
  std::chrono::steady_clock::time_point startedAt;
};
