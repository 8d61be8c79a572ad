#include "SnapshotWriter.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "SavePixels.h"
#include "base/WorkerQueue.h"
#include "ofLog.h"

namespace {

// How much less CPU share the writer thread gets than the thread that made it.
const int kWriterNiceness = 10;

// Every writer alive, so the exit handler can finish their queues before the image
// library closes: the exit handler runs from atexit and has no other way to reach them.
// Never destroyed: the exit handler runs after static objects are gone.
std::mutex& registryMutex() {
  static std::mutex* const m = new std::mutex;
  return *m;
}
std::set<SnapshotWriter*>& registry() {
  static std::set<SnapshotWriter*>* const writers = new std::set<SnapshotWriter*>;
  return *writers;
}

void printLines(const std::string& lines) {
  if (lines.empty()) return;
  std::fputs(lines.c_str(), stdout);
  std::fflush(stdout);
}

// Woken by the frame tick, the writer would otherwise take the tick's core from it at
// once on a busy machine; it has the time between ticks.
void lowerThisThreadsPriority() {
  const id_t self = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, self);
  if (errno == 0) ::setpriority(PRIO_PROCESS, self, std::min(now + kWriterNiceness, 19));
}

}  // namespace

SnapshotWriter::SnapshotWriter()
    : SnapshotWriter(
          [](const std::string& fileName, ofPixels& pixels, const std::string& pngTimes,
             std::string& writtenPath, std::string& reason) {
            return savePixels(fileName, pixels, true, writtenPath, reason, pngTimes);
          },
          true) {}

SnapshotWriter::SnapshotWriter(Saver save)
    : SnapshotWriter(
          [save = std::move(save)](const std::string& fileName, ofPixels& pixels,
                                   const std::string&, std::string& writtenPath,
                                   std::string& reason) {
            return save(fileName, pixels, writtenPath, reason);
          },
          true) {}

SnapshotWriter::SnapshotWriter(TimedSaver save, bool)
    : saver(std::move(save)),
      jobs(std::make_unique<WorkerQueue<Job, Result>>(
          [this](Job& job, std::vector<Result>& results) { write(job, results); },
          [this](Job& job) {
            if (job.pixels.pixels && spare.size() < 2)
              spare.push_back(std::move(job.pixels.pixels));
          },
          lowerThisThreadsPriority)) {
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().insert(this);
}

SnapshotWriter::~SnapshotWriter() {
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(this);
  }
  jobs->stop();
  printUncollected();
}

std::unique_ptr<unsigned char[]> SnapshotWriter::takeBuffer(size_t bytes) {
  return jobs->locked([this, bytes] {
    if (bytes != spareBytes) {
      spare.clear();
      spareBytes = bytes;
    }
    if (spare.empty()) return std::unique_ptr<unsigned char[]>(new unsigned char[bytes]);
    std::unique_ptr<unsigned char[]> buffer = std::move(spare.back());
    spare.pop_back();
    return buffer;
  });
}

SnapshotWriter::Job SnapshotWriter::makeJob(const std::string& fileName, int w, int h,
                                            int imageType) {
  const int bytesPerPixel = ofImageBytesPerPixel(imageType);
  Job job;
  job.fileName = fileName;
  job.pixels.pixels = takeBuffer(static_cast<size_t>(w) * static_cast<size_t>(h) * bytesPerPixel);
  job.pixels.width = w;
  job.pixels.height = h;
  job.pixels.bytesPerPixel = bytesPerPixel;
  job.pixels.bitsPerPixel = bytesPerPixel * 8;
  job.pixels.ofImageType = imageType;
  job.pixels.bAllocated = true;
  return job;
}

void SnapshotWriter::save(const std::string& fileName, const unsigned char* pixels, int w, int h,
                          int imageType, const std::string& pngTimes) {
  Job job = makeJob(fileName, w, h, imageType);
  job.pngTimes = pngTimes;
  std::memcpy(job.pixels.pixels.get(), pixels,
              static_cast<size_t>(w) * static_cast<size_t>(h) * job.pixels.bytesPerPixel);
  jobs->push(std::move(job));
}

void SnapshotWriter::write(Job& job, std::vector<Result>& results) {
  Result result;
  result.fileName = job.fileName;
  ofLogCollector collector;
  result.ok = saver(job.fileName, job.pixels, job.pngTimes, result.writtenPath, result.reason);
  if (result.ok) {
    result.reason.clear();
  } else {
    result.writtenPath.clear();
    // A saver that gives no reason still leaves the user something to read.
    if (result.reason.empty()) result.reason = "could not save " + job.fileName;
  }
  result.logLines = collector.take();
  results.push_back(std::move(result));
}

std::vector<SnapshotWriter::Result> SnapshotWriter::takeFinished() { return jobs->takeFinished(); }

void SnapshotWriter::waitUntilIdle() { jobs->waitUntilIdle(); }

bool SnapshotWriter::busy() { return jobs->busy(); }

void SnapshotWriter::printUncollected() {
  for (const Result& result : takeFinished()) printLines(result.logLines);
}

void SnapshotWriter::finishAll() {
  std::lock_guard<std::mutex> lock(registryMutex());
  for (SnapshotWriter* writer : registry()) {
    writer->waitUntilIdle();
    writer->printUncollected();
  }
}
