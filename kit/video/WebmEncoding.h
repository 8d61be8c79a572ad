#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ChangedLines.h"
#include "FrameRate.h"
#include "FrameSize.h"
#include "capture/GstHandles.h"

// One video being encoded: RGB pictures of one size through
//   appsrc ! videoconvert ! vp8enc ! webmmux (streamable, a new cluster every second) ! appsink
// whose output goes to the file as it comes and is made to survive a power cut once a
// second: a process killed at any moment leaves a WebM that plays to its last second. The
// pictures are handed over in a few pooled buffers, and only the lines that changed since a
// buffer was last filled are copied into it; with no buffer free a picture is dropped (or,
// when asked, waited for). Encoding and writing run on GStreamer's streaming thread.
class WebmEncoding {
public:
  using Changed = ChangedLines;
  enum class Pushed { Taken, Dropped, Failed };

  // Writes into fd, which it closes; path names the file in messages.
  WebmEncoding(int fd, std::string path);
  ~WebmEncoding();
  WebmEncoding(const WebmEncoding&) = delete;
  WebmEncoding& operator=(const WebmEncoding&) = delete;

  // Builds the pipeline for pictures of size at rate and sets it going; columns: the
  // pictures change by columns (else by rows). delayMs holds each frame that long before
  // the encoder (tests make it fall behind so). False with reason.
  bool start(FrameSize size, FrameRate rate, bool columns, int delayMs, std::string& reason);
  // Hands over the next picture (size() RGB, rows top first), stamped as the next frame of
  // the rate; dropped when every buffer is still in the pipeline, unless wait.
  Pushed push(const unsigned char* rgb, const Changed& changed, bool wait);
  // True with reason once the pipeline or the file failed; looks at the bus without waiting.
  bool hasFailed(std::string& reason);
  // Sends the end of the stream; the pictures handed over are still encoded and written.
  void end();
  // Waits at most wait for the end to reach the file, then stops the pipeline and syncs and
  // closes the file. False with reason when something failed or the time ran out (what was
  // written stays and plays).
  bool finish(std::chrono::milliseconds wait, std::string& reason);
  FrameSize size() const { return pictureSize; }
  const std::string& path() const { return filePath; }

private:
  struct Slot;
  static void released(gpointer slot);
  static GstFlowReturn onSample(GstElement* sink, gpointer self);
  GstFlowReturn write(GstSample* sample);
  Slot* freeSlot(bool wait);
  void markChanged(const Changed& changed);
  void fill(Slot& slot, const unsigned char* rgb);
  void fail(const std::string& reason);
  bool build(FrameRate rate, int delayMs, std::string& reason);

  int fd;
  const std::string filePath;
  FrameSize pictureSize;
  bool alongColumns = false;
  // Frames handed over so far, dropped ones too: the next one's number.
  long long frameNumber = 0;
  GstClockTime frameDuration = 0;
  // Before the pipeline: its buffers go back to these slots as it lets them go.
  std::vector<std::unique_ptr<Slot>> slots;
  std::mutex slotMutex;
  std::condition_variable slotFreed;
  GstElementPtr pipeline;
  GstElement* source = nullptr;
  GstBusPtr bus;
  std::atomic<bool> failed{false};
  std::mutex failureMutex;
  std::string failure;
  // Streaming thread only.
  std::chrono::steady_clock::time_point lastSync;
};
