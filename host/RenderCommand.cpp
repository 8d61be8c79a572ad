#include "RenderCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "AtomicFileWriter.h"
#include "FrameDecoder.h"
#include "RenderPicture.h"
#include "RenderProgress.h"
#include "ScanState.h"
#include "StripScanner.h"
#include "VideoRecorder.h"
#include "ofLog.h"

namespace {

// How long one wait for a frame lasts before a stop is looked for.
const int kWaitMilliseconds = 100;
// A file whose last frame comes this long before its stated end was cut off.
const double kCutSlackSeconds = 0.5;

// The signal that asked the render to stop, 0 while none has: a signal handler can only set
// a flag of this type, so it lives at file level.
volatile std::sig_atomic_t stopSignal = 0;

void onStopSignal(int signalNumber) {
  stopSignal = signalNumber;
  // A second one ends the process at once; the picture's name is then never given.
  std::signal(signalNumber, SIG_DFL);
}

// Catches the signals that end a render from outside, each unless ignored at start (nohup,
// a shell's background job); puts the default actions back when it goes.
class StopSignals {
public:
  StopSignals() {
    stopSignal = 0;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      if (::sigaction(number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction action {};
      action.sa_handler = onStopSignal;
      sigemptyset(&action.sa_mask);
      ::sigaction(number, &action, nullptr);
      handled.push_back(number);
    }
  }
  ~StopSignals() {
    for (int number : handled) std::signal(number, SIG_DFL);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

private:
  std::vector<int> handled;
};

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// path with "-<word><line>" before its extension: one picture of several.
std::string namedFor(const std::string& path, const char* word, int line) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + "-" + word + std::to_string(line) + path.substr(dot);
}

// An output path that asks for a video of the strip growing rather than a picture.
bool namesAVideo(const std::string& path) {
  const std::string end = ".webm";
  if (path.size() <= end.size()) return false;
  std::string tail = path.substr(path.size() - end.size());
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == end;
}

// Hands the scanner's lines to one picture, keeping the first failure.
class PictureSink : public StripScanner::LineSink {
public:
  explicit PictureSink(RenderPicture& picture) : picture(picture) {}
  void takeLine(const unsigned char* first, size_t pixelStride) override {
    if (failure.empty()) picture.add(first, pixelStride, failure);
  }
  std::string failure;

private:
  RenderPicture& picture;
};

}  // namespace

// One scan line's own state, scanner and picture; or, for a video, the strip as the live
// program shows it and the video it goes into, frame by frame.
struct RenderCommand::Scan {
  Scan(const std::string& path, bool columns, int linePixels, size_t piece)
      : scanner(state), picture(path, columns, linePixels, piece), sink(picture) {}
  ScanState state;
  StripScanner scanner;
  RenderPicture picture;
  PictureSink sink;
  bool video = false;
  std::vector<unsigned char> strip;
  VideoRecorder recorder;
};

RenderCommand::RenderCommand(const ProgramOptions& options, size_t piece)
    : options(options), piece(piece) {}

RenderCommand::~RenderCommand() = default;

std::vector<RenderCommand::Plan> RenderCommand::plan() const {
  std::vector<Plan> planned;
  for (int row : options.scanRows) planned.push_back({false, row, ""});
  for (int column : options.scanColumns) planned.push_back({true, column, ""});
  if (planned.empty()) planned.push_back({options.columnSlit.value_or(false), -1, ""});
  for (Plan& each : planned) {
    each.path = planned.size() == 1
                    ? options.output
                    : namedFor(options.output, each.columns ? "column" : "row", each.line);
  }
  return planned;
}

bool RenderCommand::outputsFree(std::string& error) const {
  const std::string folder = AtomicFileWriter::folderOf(options.output);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    error = folder + ": " + std::strerror(errno);
    return false;
  }
  if (options.overwrite) return true;
  for (const Plan& each : plan()) {
    // A video carries no CSV of its lines' times.
    const bool timesFile = options.lineTimes && !namesAVideo(each.path);
    for (const std::string& name :
         {each.path, timesFile ? RenderPicture::timesName(each.path) : std::string()}) {
      if (!name.empty() && exists(name)) {
        error = name + ": exists already (--overwrite replaces it)";
        return false;
      }
    }
  }
  return true;
}

int RenderCommand::run() {
  std::string error;
  if (!outputsFree(error)) {
    ofLog(OF_LOG_ERROR, "render: %s", error.c_str());
    return 1;
  }
  // Pieces of a render killed before they were named.
  AtomicFileWriter::removeStaleTemporaries(AtomicFileWriter::folderOf(options.output));
  const StopSignals catching;
  decoder = std::make_unique<FrameDecoder>();
  if (!decoder->open(resolveSource(options.render), options.size, error)) {
    ofLog(OF_LOG_ERROR, "render: %s: %s", options.render.c_str(), error.c_str());
    return 1;
  }
  RenderProgress progress(!options.quiet);
  double duration = 0.0;
  int status = 0;
  std::string failure;
  while (status == 0 && !stopAsked()) {
    const FrameDecoder::Next next = decoder->next(kWaitMilliseconds, error);
    if (next == FrameDecoder::Next::Waiting) continue;
    if (next == FrameDecoder::Next::End) break;
    if (next == FrameDecoder::Next::Failed) {
      status = 1;
      failure = error;
      break;
    }
    if (scans.empty()) {
      status = startScans(decoder->frameSize());
      if (status != 0) return status;
      duration = decoder->isFile() ? decoder->duration() : 0.0;
    }
    if (!scanFrame(error)) {
      status = 1;
      failure = error;
      break;
    }
    progress.show(frames, lastPosition, duration);
  }
  progress.show(frames, lastPosition, duration, true);
  progress.end();
  const bool stopped = status == 0 && stopSignal != 0;
  // A file that ends well before its stated length was cut off.
  if (status == 0 && !stopped && duration > 0.0 && frames > 0 && !options.durationSeconds &&
      !options.frameLimit && lastPosition + kCutSlackSeconds < duration) {
    status = 1;
    char said[96];
    std::snprintf(said, sizeof(said), "cut off: its frames end at %.2f s of its %.2f s",
                  lastPosition, duration);
    failure = said;
  }
  if (stopped && decoder->isFile()) status = 128 + stopSignal;
  return finish(status, failure);
}

int RenderCommand::startScans(FrameSize frame) {
  std::string error;
  if (!options.renderLinesFit(frame, error)) {
    std::fprintf(stderr, "marbel-rowdrift: %s\n%s", error.c_str(),
                 ProgramOptions::tryHelp().c_str());
    return 2;
  }
  for (const Plan& each : plan()) {
    const int linePixels = each.columns ? frame.height : frame.width;
    auto scan = std::make_unique<Scan>(each.path, each.columns, linePixels, piece);
    ScanState& state = scan->state;
    state.camWidth = frame.width;
    state.camHeight = frame.height;
    state.slitDirection = each.columns ? SlitDirection::Column : SlitDirection::Row;
    state.slitWidth = options.slitWidth.value_or(1);
    const Slit slit = state.slit();
    const int line = each.line >= 0 ? each.line : slit.middleLine();
    state.scanLine(state.slitDirection) = line;
    state.scanLinePosition(state.slitDirection) = static_cast<float>(line);
    state.bMoveScanLine = options.travelling;
    scan->video = namesAVideo(each.path);
    if (scan->video) {
      const FrameSize strip = slit.stripSize();
      state.stripWidth = strip.width;
      state.stripHeight = strip.height;
      scan->strip.assign(static_cast<size_t>(strip.width) * strip.height * 3, 0);
      // A render keeps every frame: it waits for the encoder instead.
      scan->recorder.keepEveryFrame(true);
      if (!scan->recorder.startAs(each.path, options.overwrite, error)) {
        ofLog(OF_LOG_ERROR, "render: %s: %s", each.path.c_str(), error.c_str());
        return 1;
      }
    } else {
      scan->picture.keepTimes(decoder->frameRate(), state.slitWidth, options.lineTimes);
      if (!scan->picture.start(error)) {
        ofLog(OF_LOG_ERROR, "render: %s: %s", each.path.c_str(), error.c_str());
        return 1;
      }
    }
    scans.push_back(std::move(scan));
  }
  return 0;
}

// As the live strip: the strip line moves on, then the slit's lines are taken.
bool RenderCommand::scanFrame(std::string& error) {
  const FrameSize frame = decoder->frameSize();
  for (const auto& scan : scans) {
    if (frame.width != scan->state.camWidth || frame.height != scan->state.camHeight) {
      error = "the frame size changed";
      return false;
    }
    scan->scanner.advance();
    const LineSpan lines = scan->scanner.sourceLines();
    if (lines.count == 0) continue;
    StripScanner::FrameBand band;
    band.first = lines.first;
    band.pixels =
        decoder->lines(scan->state.columnSlit(), lines.first, lines.count, band.rowBytes, error);
    if (band.pixels == nullptr) return false;
    if (scan->video) {
      addVideoFrame(*scan, band.pixels);
      if (scan->recorder.hasFailed(error)) return false;
      continue;
    }
    scan->picture.setLineTime(decoder->presentationTime());
    scan->scanner.writeLines(band, scan->sink);
    if (!scan->sink.failure.empty()) {
      error = scan->picture.lines() == 0 ? scan->sink.failure
                                         : "cannot keep its lines: " + scan->sink.failure;
      return false;
    }
  }
  ++frames;
  lastPosition = decoder->position();
  if (firstPosition < 0.0) firstPosition = decoder->start();
  return true;
}

// The strip as this frame leaves it, written as the live program writes it, into the video.
void RenderCommand::addVideoFrame(Scan& scan, const unsigned char* band) {
  const LineSpan lines = scan.scanner.writeBand(band, scan.strip.data(), nullptr);
  VideoRecorder::Changed changed;
  changed.columns = scan.state.columnSlit();
  changed.first = lines.first;
  changed.count = lines.count;
  scan.recorder.addFrame(scan.strip.data(), {scan.state.stripWidth, scan.state.stripHeight},
                         decoder->frameRate(), changed);
}

bool RenderCommand::stopAsked() const {
  if (stopSignal != 0) return true;
  if (options.frameLimit && frames >= *options.frameLimit) return true;
  return options.durationSeconds && frames > 0 &&
         lastPosition - firstPosition >= *options.durationSeconds;
}

int RenderCommand::finish(int status, const std::string& failure) {
  std::string error;
  for (const auto& scan : scans) {
    const bool finished = scan->video ? scan->recorder.finish(written, error)
                                      : scan->picture.finish(options.overwrite, written, error);
    if (!finished) {
      ofLog(OF_LOG_ERROR, "render: %s", error.c_str());
      return 1;
    }
  }
  const std::string kept = written.empty() ? "nothing kept" : "kept " + writtenText();
  if (status == 1 && frames == 0) {
    ofLog(OF_LOG_ERROR, "render: %s: %s", options.render.c_str(), failure.c_str());
  } else if (status == 1) {
    ofLog(OF_LOG_ERROR, "render: %s: %s; %s (%lld frames)", options.render.c_str(), failure.c_str(),
          kept.c_str(), frames);
  } else if (stopSignal != 0 && !options.quiet) {
    ofLog(OF_LOG_WARNING, "render: %s: stopped after %lld frames; %s", options.render.c_str(),
          frames, kept.c_str());
  }
  return status;
}

std::string RenderCommand::writtenText() const {
  std::string text;
  for (const std::string& path : written) text += (text.empty() ? "" : ", ") + path;
  return text;
}
