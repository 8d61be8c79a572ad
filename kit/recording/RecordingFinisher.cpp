#include "recording/RecordingFinisher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "AtomicFileWriter.h"
#include "recording/StreamingPngWriter.h"

namespace {

// Rows read from the row file and encoded at a time: 1.2 MB for a 640-wide strip.
const size_t kRowsPerRead = 640;

}  // namespace

RecordingFinisher& RecordingFinisher::instance() {
  // Never destroyed: the exit handler runs after static objects are gone.
  static RecordingFinisher* const finisher = new RecordingFinisher;
  return *finisher;
}

void RecordingFinisher::finish(std::unique_ptr<RowFile> file, bool recovered) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!started) {
      // Lives as long as the process; at exit it waits idle (waitUntilIdle) and is dropped.
      std::thread([this] { run(); }).detach();
      started = true;
    }
    queue.push_back(Job{std::move(file), recovered});
  }
  wake.notify_one();
}

void RecordingFinisher::keep(std::unique_ptr<RowFile> file) {
  std::lock_guard<std::mutex> lock(mutex);
  kept.push_back(Job{std::move(file), false});
}

void RecordingFinisher::retryKept() {
  std::vector<Job> again;
  {
    std::lock_guard<std::mutex> lock(mutex);
    again.swap(kept);
  }
  for (Job& job : again) finish(std::move(job.file), job.recovered);
}

bool RecordingFinisher::hasKept() {
  std::lock_guard<std::mutex> lock(mutex);
  return !kept.empty();
}

void RecordingFinisher::report(RecordingResult result) {
  std::lock_guard<std::mutex> lock(mutex);
  finished.push_back(std::move(result));
}

std::vector<RecordingResult> RecordingFinisher::takeFinished() {
  std::vector<RecordingResult> done;
  std::lock_guard<std::mutex> lock(mutex);
  done.swap(finished);
  return done;
}

void RecordingFinisher::waitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex);
  idle.wait(lock, [this] { return queue.empty() && !working; });
}

void RecordingFinisher::run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait(lock, [this] { return !queue.empty(); });
    Job job = std::move(queue.front());
    queue.pop_front();
    working = true;
    lock.unlock();
    RecordingResult result = encode(*job.file);
    result.recovered = job.recovered;
    // Rows that vanished (nothing recorded) need no word; a failure keeps its rows for later.
    const bool say = !(result.ok && result.rows == 0);
    lock.lock();
    if (!result.ok) kept.push_back(std::move(job));
    if (say) finished.push_back(std::move(result));
    working = false;
    if (queue.empty()) idle.notify_all();
  }
}

RecordingResult RecordingFinisher::encode(RowFile& file) {
  RecordingResult result;
  result.path = file.path();
  const size_t rows = file.rows();
  result.rows = static_cast<long long>(rows);
  if (rows == 0) {
    // An empty recording makes no picture; its row file holds nothing worth keeping.
    std::string ignored;
    file.remove(ignored);
    result.ok = true;
    result.path.clear();
    return result;
  }
  std::vector<unsigned char> chunk(std::min(rows, kRowsPerRead) * file.rowBytes());
  std::string reason;
  const auto fill = [&](int fd) {
    StreamingPngWriter png(fd);
    if (!png.begin(file.width(), static_cast<int>(rows), reason)) return false;
    for (size_t first = 0; first < rows; first += kRowsPerRead) {
      const size_t count = std::min(kRowsPerRead, rows - first);
      if (!file.read(first, count, chunk.data(), reason) ||
          !png.writeRows(chunk.data(), static_cast<int>(count), reason)) {
        if (errno == 0) errno = EIO;
        return false;
      }
    }
    return png.finish(reason);
  };
  std::string written;
  errno = 0;
  if (!AtomicFileWriter::writeNewFileWith(file.pngPath(), fill, written)) {
    result.reason = reason.empty() ? std::strerror(errno) : reason;
    return result;
  }
  result.ok = true;
  result.path = written;
  std::string ignored;
  file.remove(ignored);
  return result;
}
