/*
 * Records pictures into a WebM file, from claiming the file to handing it over for finishing.
 * start() or startAs() opens the file, the first addFrame() builds the encoding from that
 * picture's size and rate, and later ones push into it. The descriptor stays here until the
 * encoding takes it over. A failure sticks until the next start, and addFrame() ignores pictures
 * meanwhile. stop() queues the video on the shared VideoFinisher and returns, while finish() does
 * the same work on the caller's thread; either removes the file if no frame was taken.
 */
#include "VideoRecorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "AtomicFileWriter.h"
#include "base/FileModes.h"
#include "base/LiveSet.h"
#include "capture/GstRuntime.h"
#include "ofLog.h"
#include "ofUtils.h"
#include "video/VideoFinisher.h"
#include "video/WebmEncoding.h"

namespace {

// Names tried when the video of the same millisecond exists.
const int kMaxNames = 100;

// Set only by tests: milliseconds each frame waits before the encoder, so that it falls
// behind a camera as a slow one would.
int frameDelayAsked() {
  const char* delay = std::getenv("MARBEL_ROWDRIFT_VIDEO_FRAME_DELAY_MS");
  // Text that is no number gives 0, and 5000 becomes 1000.
  return delay != nullptr ? std::clamp(std::atoi(delay), 0, 1000) : 0;
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

VideoRecorder::VideoRecorder() { LiveSet<VideoRecorder>::add(this); }

VideoRecorder::~VideoRecorder() {
  // Out of the set first, so that finishAll() no longer reaches a recorder being torn down.
  LiveSet<VideoRecorder>::remove(this);
  stop();
}

bool VideoRecorder::start(const std::string& folder, std::string& reason) {
  // A running recording goes on in its own file; the new folder is ignored.
  if (recording) return true;
  if (!claim(folder, reason)) return false;
  // An empty temporary tells discard() and VideoFinisher that the file already bears its final
  // name.
  temporary.clear();
  replace = false;
  started();
  return true;
}

// Opens strip_<ms>.webm, or the first free name after it, for this recording alone.
bool VideoRecorder::claim(const std::string& folder, std::string& reason) {
  char name[48];
  std::snprintf(name, sizeof(name), "/strip_%u.webm", ofGetSystemTime());
  const std::string first = folder + name;
  for (int n = 0; n < kMaxNames; ++n) {
    const std::string path = AtomicFileWriter::numberedName(first, n);
    // O_EXCL makes creating the file the test for a free name, so two recorders can't get the same
    // one.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FileModes::file());
    if (fd >= 0) {
      FileModes::giveFileMode(fd);
      target = path;
      break;
    }
    // Only a taken name is worth another try; any other error keeps its errno for the reason
    // below.
    if (errno != EEXIST) break;
  }
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

bool VideoRecorder::startAs(const std::string& path, bool replaceExisting, std::string& reason) {
  if (recording) return true;
  // Made in the target's folder because a rename can't cross file systems. An existing target is
  // noticed only when the finished video is named.
  fd = AtomicFileWriter::createTemporary(AtomicFileWriter::folderOf(path), O_WRONLY, temporary);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  target = path;
  replace = replaceExisting;
  started();
  return true;
}

// A file claimed: the recording runs from now on, with nothing counted yet.
void VideoRecorder::started() {
  failure.clear();
  taken = droppedFrames = 0;
  startedAt = std::chrono::steady_clock::now();
  recording = true;
}

// The encoding for the first frame's size and rate.
bool VideoRecorder::begin(FrameSize size, FrameRate rate, bool columns, std::string& reason) {
  if (!GstRuntime::initialise(reason)) return false;
  encoding = std::make_unique<WebmEncoding>(fd, target);
  // The encoding closes the descriptor from here on; keeping it would make discard() close it a
  // second time.
  fd = -1;
  return encoding->start(size, rate, columns, frameDelayAsked(), reason);
}

void VideoRecorder::addFrame(const unsigned char* rgb, FrameSize size, FrameRate rate,
                             const Changed& changed) {
  if (!recording || !failure.empty() || rgb == nullptr) return;
  // A false return leaves its reason in failure, which turns later pictures away.
  if (!encoding && !begin(size, rate, changed.columns, failure)) return;
  // A picture of another size is none of this video's.
  if (size != encoding->size()) return;
  // A dropped picture still uses up its frame number, so the video keeps its pace: at 30 frames a
  // second, picture 3 is stamped 100 ms even if picture 2 was dropped.
  switch (encoding->push(rgb, changed, waits)) {
    case WebmEncoding::Pushed::Taken: ++taken; break;
    case WebmEncoding::Pushed::Dropped: ++droppedFrames; break;
    case WebmEncoding::Pushed::Failed:
      encoding->hasFailed(failure);
      if (failure.empty()) failure = "the encoder stopped";
      break;
  }
}

bool VideoRecorder::hasFailed(std::string& reason) {
  // Errors the pipeline posts on its bus are picked up here, not by push().
  if (failure.empty() && encoding) encoding->hasFailed(failure);
  if (failure.empty()) return false;
  reason = failure;
  return true;
}

FrameSize VideoRecorder::size() const { return encoding ? encoding->size() : FrameSize{}; }

// The file claimed for a video that got no frame, and no encoding to finish it.
void VideoRecorder::discard() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  // For a render only the temporary goes; a file already at the target stays untouched.
  std::remove((temporary.empty() ? target : temporary).c_str());
  encoding.reset();
}

void VideoRecorder::stop(const std::string& note) {
  if (!recording) return;
  // Cleared first, so a second stop(), such as the destructor's after finishAll(), does nothing.
  recording = false;
  if (!encoding || taken == 0) {
    discard();
    return;
  }
  VideoFinisher::instance().finish({std::move(encoding), soFar(note), temporary, replace});
}

VideoResult VideoRecorder::soFar(const std::string& note) const {
  VideoResult result;
  result.path = target;
  result.frames = taken;
  result.dropped = droppedFrames;
  result.note = note;
  // Marks a failure already known here, so that finishAll() doesn't log it again.
  result.said = !failure.empty();
  return result;
}

// Blocks while the encoder drains. A recording without frames counts as success, with nothing
// added to written, unless a failure caused it.
bool VideoRecorder::finish(std::vector<std::string>& written, std::string& reason) {
  if (!recording) return true;
  recording = false;
  if (!encoding || taken == 0) {
    const bool failed = !failure.empty();
    reason = failure;
    discard();
    return !failed;
  }
  VideoFinisher::Job job{std::move(encoding), soFar(""), temporary, replace};
  const VideoResult result = VideoFinisher::finishNow(job);
  if (!result.ok) {
    reason = target + ": " + result.reason;
    return false;
  }
  written.push_back(target);
  return true;
}

std::string VideoRecorder::progressText() const {
  const long long seconds = recording ? std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::steady_clock::now() - startedAt)
                                            .count()
                                      : 0;
  char text[96];
  // 125 seconds read as 2:05.
  std::snprintf(text, sizeof(text), "Video %lld:%02lld, %lld frames", seconds / 60, seconds % 60,
                taken);
  std::string said = text;
  if (droppedFrames > 0) said += ", " + std::to_string(droppedFrames) + " dropped";
  return said;
}

// The results are shared by the whole process: one call takes those of every recorder.
std::vector<VideoResult> VideoRecorder::takeFinished() {
  return VideoFinisher::instance().takeFinished();
}

void VideoRecorder::waitUntilIdle() { VideoFinisher::instance().waitUntilIdle(); }

void VideoRecorder::finishAll() {
  VideoFinisher& finisher = VideoFinisher::instance();
  // Each stop() only queues its video, so all are queued before the one wait below.
  LiveSet<VideoRecorder>::forEach([](VideoRecorder& recorder) { recorder.stop(); });
  finisher.waitUntilIdle();
  // Nobody is left to show them in the status line: the videos saved are named here.
  for (const VideoResult& result : finisher.takeFinished()) {
    if (result.ok) {
      std::printf("%s\n", describe(result).c_str());
    } else if (!result.said) {
      ofLog(OF_LOG_ERROR, "video: %s: %s", result.path.c_str(), result.reason.c_str());
    }
  }

  std::fflush(stdout);
}

std::string VideoRecorder::describe(const VideoResult& result) {
  std::string said =
      "Saved " + nameOf(result.path) + " (" + std::to_string(result.frames) + " frames";
  if (result.dropped > 0) said += ", " + std::to_string(result.dropped) + " dropped";
  return said + ")";
}
