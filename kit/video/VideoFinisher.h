#pragma once
#include <memory>
#include <string>
#include <vector>

#include "VideoResult.h"
#include "base/WorkerQueue.h"

class WebmEncoding;

// The process's finisher of videos: a stopped video's pipeline is drained, its file synced,
// closed and (for a render's) named on one thread of its own, each within a bounded wait,
// and the results wait here until collected. Process-wide and never destroyed, as the exit
// handler needs.
class VideoFinisher {
public:
  // A video to finish: its encoding, what it holds so far, and for a render's, the
  // temporary it is written to and whether it may replace its target.
  struct Job {
    std::unique_ptr<WebmEncoding> encoding;
    VideoResult result;
    std::string temporary;
    bool replace = false;
  };

  static VideoFinisher& instance();

  // Finishes job in the background.
  void finish(Job job);
  // Finishes job on the caller's thread; its result.
  static VideoResult finishNow(Job& job);
  // The results finished since the last call, oldest first.
  std::vector<VideoResult> takeFinished() { return queue.takeFinished(); }
  void waitUntilIdle() { queue.waitUntilIdle(); }

private:
  VideoFinisher();
  WorkerQueue<Job, VideoResult> queue;
};
