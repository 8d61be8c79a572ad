#include "VideoFinisher.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "AtomicFileWriter.h"
#include "video/WebmEncoding.h"

namespace {

// How long the encoder may take to drain the frames it holds: a slow one holds only a few.
const auto kEndWait = std::chrono::milliseconds(10000);

// Gives a render's finished video its name; false with reason.
bool nameVideo(const VideoFinisher::Job& job, std::string& reason) {
  const std::string& target = job.result.path;
  if (job.replace ? std::rename(job.temporary.c_str(), target.c_str()) == 0
                  : AtomicFileWriter::claimName(job.temporary, target)) {
    return true;
  }
  reason = errno == EEXIST ? "exists already (--overwrite replaces it)" : std::strerror(errno);
  std::remove(job.temporary.c_str());
  return false;
}

}  // namespace

VideoFinisher& VideoFinisher::instance() {
  static VideoFinisher* const finisher = new VideoFinisher;
  return *finisher;
}

VideoFinisher::VideoFinisher()
    : queue(
          [](Job& job, std::vector<VideoResult>& results) { results.push_back(finishNow(job)); }) {}

void VideoFinisher::finish(Job job) { queue.push(std::move(job)); }

VideoResult VideoFinisher::finishNow(Job& job) {
  VideoResult result = job.result;
  job.encoding->end();
  std::string reason;
  result.ok = job.encoding->finish(kEndWait, reason);
  if (!result.ok) {
    result.reason = reason;
    if (!job.temporary.empty()) std::remove(job.temporary.c_str());
  } else if (!job.temporary.empty() && !nameVideo(job, reason)) {
    result.ok = false;
    result.reason = reason;
  }
  job.encoding.reset();
  return result;
}
