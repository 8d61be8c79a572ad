#include "StripRecorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "RecordingResult.h"
#include "base/LiveSet.h"
#include "ofUtils.h"
#include "recording/LineFile.h"
#include "recording/LineFileFinisher.h"
#include "recording/LineTimesFile.h"

static_assert(StripRecorder::kLinesPerFile == static_cast<long long>(LineFileFinisher::kMaxRows),
              "a recording's file becomes one picture");
static_assert(StripRecorder::kColumnsPerPicture == LineFile::kMaxColumnsPerPicture,
              "a column file asks for pictures no wider than it may");

namespace {

using Clock = std::chrono::steady_clock;

// Lines a block holds: 123 KB of a 640-wide row strip.
const size_t kLinesPerBlock = 64;
// Blocks waiting for the worker before the caller waits for room: only a disk slower
// than the lines come makes the caller wait, and memory stays bounded.
const size_t kMaxQueuedBlocks = 16;
// Blocks kept for reuse, so that a handed-over block costs no allocation.
const size_t kMaxSpareBlocks = 8;
// The worker takes whatever lines the caller holds at least this often ...
const auto kWakeEvery = std::chrono::milliseconds(250);
// ... and makes them survive a power cut at least this often.
const auto kSyncEvery = std::chrono::milliseconds(1000);

}  // namespace

StripRecorder::StripRecorder(long long limit, int columnLimit)
    : linesPerFile(limit > 0 ? limit : kLinesPerFile),
      columnsPerPicture(std::clamp(columnLimit > 0 ? columnLimit : kColumnsPerPicture, 1,
                                   LineFile::kMaxColumnsPerPicture)) {
  LiveSet<StripRecorder>::add(this);
}

StripRecorder::~StripRecorder() {
  LiveSet<StripRecorder>::remove(this);
  stop();
}

StripRecorder::Block StripRecorder::newBlock() const {
  Block block;
  block.data.reset(new unsigned char[kLinesPerBlock * lineBytes]);
  block.times.reset(new long long[kLinesPerBlock]);
  return block;
}

StripRecorder::Block StripRecorder::freshBlock() {
  if (spare.empty()) return newBlock();
  Block block;
  block.data = std::move(spare.back().data);
  block.times = std::move(spare.back().times);
  spare.pop_back();
  return block;
}

void StripRecorder::setLineTime(long long ns, FrameRate rate, int lines) {
  lineTime = ns;
  lineRate = rate;
  linesPerFrame = lines;
}

bool StripRecorder::start(const std::string& into, int width, std::string& reason) {
  if (recording) return true;
  if (width <= 0) {
    reason = "no rows to record (width " + std::to_string(width) + ")";
    return false;
  }
  return begin(into, width, false, reason);
}

bool StripRecorder::startColumns(const std::string& into, int height, std::string& reason) {
  if (recording) return true;
  if (height <= 0) {
    reason = "no columns to record (height " + std::to_string(height) + ")";
    return false;
  }
  return begin(into, height, true, reason);
}

// A row or column file, as the recording takes, named for ms.
bool StripRecorder::createFile(LineFile& into, unsigned int ms, std::string& reason) const {
  const int pixels = static_cast<int>(lineBytes / 3);
  if (columns) return into.createColumns(folder, ms, pixels, columnsPerPicture, reason);
  return into.create(folder, ms, pixels, reason);
}

bool StripRecorder::begin(const std::string& into, int linePixels, bool ofColumns,
                          std::string& reason) {
  folder = into;
  lineBytes = static_cast<size_t>(linePixels) * 3;
  columns = ofColumns;
  auto first = std::make_unique<LineFile>();
  if (!createFile(*first, ofGetSystemTime(), reason)) return false;
  picture = std::filesystem::path(first->pngPath()).filename().string();
  linesTaken = 0;
  linesInFile = 0;
  failed = false;
  stopping = false;
  keepOnStop = false;
  spare.clear();
  queue.clear();
  for (size_t i = 0; i < kMaxSpareBlocks; ++i) spare.push_back(newBlock());
  current = freshBlock();
  file = std::move(first);
  timesFile.reset();
  timesDecided = false;
  recordingSidecars = sidecars;
  lastSync = Clock::now();
  unsynced = false;
  startedAt = Clock::now();
  recording = true;
  worker = std::thread([this] { run(); });
  return true;
}

void StripRecorder::addRow(const unsigned char* row) {
  if (!recording || failed.load(std::memory_order_relaxed)) return;
  std::unique_lock<std::mutex> lock(mutex);
  std::memcpy(current.data.get() + current.lines * lineBytes, row, lineBytes);
  lineAddedLocked(lock);
}

void StripRecorder::addColumn(const unsigned char* top, size_t pixelStride) {
  if (!recording || failed.load(std::memory_order_relaxed)) return;
  std::unique_lock<std::mutex> lock(mutex);
  unsigned char* to = current.data.get() + current.lines * lineBytes;
  const unsigned char* from = top;
  for (size_t at = 0; at < lineBytes; at += 3, from += pixelStride) {
    to[at] = from[0];
    to[at + 1] = from[1];
    to[at + 2] = from[2];
  }
  lineAddedLocked(lock);
}

void StripRecorder::lineAddedLocked(std::unique_lock<std::mutex>& lock) {
  current.times[current.lines] = lineTime;
  if (lineTime >= 0) {
    current.timed = true;
    current.rate = lineRate;
    current.linesPerFrame = linesPerFrame;
  }
  ++current.lines;
  ++linesTaken;
  if (++linesInFile == linesPerFile) {
    // The file is full: its last block closes it and the next line starts a new one,
    // named for this moment.
    current.endsFile = true;
    handOverLocked(lock);
    current.startsFile = true;
    current.fileMs = ofGetSystemTime();
    picture = "strip_" + std::to_string(current.fileMs) + "_long.png";
    linesInFile = 0;
  } else if (current.lines == kLinesPerBlock) {
    handOverLocked(lock);
  }
}

// Queues the current block and takes a fresh one; waits while the worker is far behind.
void StripRecorder::handOverLocked(std::unique_lock<std::mutex>& lock) {
  room.wait(lock, [this] { return queue.size() < kMaxQueuedBlocks || failed.load(); });
  queue.push_back(std::move(current));
  current = freshBlock();
  wake.notify_one();
}

void StripRecorder::stop() { stopWith(false); }

void StripRecorder::stopAndKeep() { stopWith(true); }

void StripRecorder::stopWith(bool keep) {
  if (!recording) return;
  {
    std::unique_lock<std::mutex> lock(mutex);
    stopping = true;
    keepOnStop = keep;
    if (current.lines > 0) {
      queue.push_back(std::move(current));
      current = Block{};
    }
  }
  wake.notify_one();
  worker.join();
  recording = false;
  spare.clear();
}

void StripRecorder::run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    wake.wait_for(lock, kWakeEvery, [this] { return stopping || !queue.empty(); });
    // Lines never wait in memory longer than a wake: a partial block goes too.
    if (queue.empty() && current.lines > 0) {
      queue.push_back(std::move(current));
      current = freshBlock();
    }
    std::deque<Block> work;
    work.swap(queue);
    const bool last = stopping;
    room.notify_all();
    lock.unlock();
    for (Block& block : work) writeBlock(block);
    if (file && unsynced && (last || Clock::now() - lastSync >= kSyncEvery)) {
      std::string reason;
      if (timesFile) timesFile->sync(reason);
      if (!file->sync(reason)) fail(reason);
      lastSync = Clock::now();
      unsynced = false;
    }
    lock.lock();
    for (Block& block : work) {
      if (spare.size() < kMaxSpareBlocks && block.data) spare.push_back(std::move(block));
    }
    if (last) break;
  }
  lock.unlock();
  closeFile(keepOnStop || failed.load());
}

void StripRecorder::writeBlock(Block& block) {
  if (failed.load()) return;
  if (block.startsFile) {
    auto next = std::make_unique<LineFile>();
    std::string reason;
    if (!createFile(*next, block.fileMs, reason)) {
      fail(folder + ": " + reason);
      return;
    }
    file = std::move(next);
    timesFile.reset();
    timesDecided = false;
  }
  if (block.lines > 0 && file) {
    std::string reason;
    // The times go first: after a crash every line on disk has its time.
    writeTimes(block);
    if (!file->append(block.data.get(), block.lines, reason)) {
      fail(reason);
      return;
    }
    unsynced = true;
  }
  if (block.endsFile) closeFile(false);
  block.lines = 0;
  block.endsFile = block.startsFile = block.timed = false;
}

// The first block of a line file decides whether it keeps times. A times file that cannot
// be written costs the times alone: the lines go on.
void StripRecorder::writeTimes(const Block& block) {
  if (!timesDecided) {
    timesDecided = true;
    if (block.timed) {
      auto made = std::make_unique<LineTimesFile>();
      std::string ignored;
      const LineTimesFile::Basis basis{block.rate, block.linesPerFrame, recordingSidecars};
      if (made->create(file->path(), basis, ignored)) timesFile = std::move(made);
    }
  }
  std::string reason;
  if (timesFile && !timesFile->append(block.times.get(), block.lines, reason)) timesFile.reset();
}

// Hands the line file to the finisher: to be finished now, or kept until there is room.
void StripRecorder::closeFile(bool keep) {
  if (!file) return;
  if (unsynced) {
    std::string ignored;
    if (timesFile) timesFile->sync(ignored);
    file->sync(ignored);
    unsynced = false;
  }
  // The finisher opens the times again, by the line file's name.
  timesFile.reset();
  timesDecided = false;
  if (keep) {
    LineFileFinisher::instance().keep(std::move(file));
  } else {
    LineFileFinisher::instance().finish(std::move(file), false);
  }
}

// The lines on disk stay for later; the lines still coming are dropped until stop().
void StripRecorder::fail(const std::string& reason) {
  RecordingResult result;
  result.path = file ? file->path() : folder;
  result.lines = file ? static_cast<long long>(file->lines()) : 0;
  result.reason = reason;
  result.columns = columns;
  {
    std::lock_guard<std::mutex> lock(mutex);
    failed = true;
  }
  room.notify_all();
  LineFileFinisher::instance().report(std::move(result));
  closeFile(true);
}

std::string StripRecorder::progressText() const {
  const long long seconds =
      recording ? std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - startedAt).count()
                : 0;
  const char* const what = columns ? "columns" : "rows";
  char text[96];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof(text), "Recording %lld:%02lld:%02lld, %lld %s", seconds / 3600,
                  seconds / 60 % 60, seconds % 60, linesTaken, what);
  } else {
    std::snprintf(text, sizeof(text), "Recording %lld:%02lld, %lld %s", seconds / 60, seconds % 60,
                  linesTaken, what);
  }
  return text;
}
