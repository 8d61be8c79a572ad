// --render on the real program, with no display: the pictures hold exactly one line a frame,
// in order, each the line asked for with the colours a whole frame's conversion gives it;
// bad input and options end it with their status and one line; a stop leaves a whole picture;
// a file rendered gives the lines the live program records of it.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CutShortClip.h"
#include "PngFiles.h"
#include "ProgramRun.h"
#include "RedirectedStderr.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Ended {
  int status = -1;
  std::string output;
  std::string error;
};

// The program run to its end with no display: env execs it without DISPLAY and the rest.
const std::vector<std::string> kNoDisplay = {"env", "-u",        "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                             "-u",  "XAUTHORITY"};

Ended render(const std::string& folder, const std::vector<std::string>& args) {
  fs::create_directories(folder);
  const std::string errPath = folder + "/stderr";
  Ended ended;
  FILE* file = std::fopen(errPath.c_str(), "w");
  {
    RedirectedStderr redirected(fileno(file));
    // The program is copied into a folder once.
    const bool copy = !fs::exists(folder + "/marbel-rowdrift");
    ProgramRun run(folder, args, {}, copy, kNoDisplay);
    ended.status = run.waitForExit(60);
    ended.output = run.output();
  }
  std::fclose(file);
  ended.error = readFile(errPath);
  return ended;
}

// Every frame of a source as videoconvert makes it RGB: whole frames, rows top first.
std::vector<std::vector<unsigned char>> referenceFrames(const std::string& source, int w, int h) {
  std::vector<std::vector<unsigned char>> frames;
  gst_init(nullptr, nullptr);
  const std::string description = source +
                                  " ! videoconvert ! video/x-raw,format=RGB ! appsink name=out "
                                  "sync=false";
  GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
  if (pipeline == nullptr) return frames;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
    GstVideoInfo info;
    gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
    GstVideoFrame frame;
    gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ);
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
      const auto* row = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                        static_cast<size_t>(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
      std::memcpy(rgb.data() + static_cast<size_t>(y) * w * 3, row, static_cast<size_t>(w) * 3);
    }
    gst_video_frame_unmap(&frame);
    gst_sample_unref(sample);
    frames.push_back(std::move(rgb));
  }
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return frames;
}

// Pixel i of camera line `line` (a row, or a column when columns) of a reference frame.
const unsigned char* framePixel(const std::vector<unsigned char>& frame, int w, bool columns,
                                int line, int i) {
  const int x = columns ? line : i, y = columns ? i : line;
  return frame.data() + (static_cast<size_t>(y) * w + x) * 3;
}

// Pixel i of picture line j: row j of a row picture, column j of a column picture.
const unsigned char* picturePixel(const DecodedPng& png, bool columns, int j, int i) {
  const int x = columns ? j : i, y = columns ? i : j;
  return png.rgb.data() + (static_cast<size_t>(y) * png.width + x) * 3;
}

// The picture holds, for every frame in order, `width` camera lines from the slit's first
// (the line asked for, moved back to lie in the frame), each equal to the reference.
void expectLines(const DecodedPng& png, const std::vector<std::vector<unsigned char>>& frames,
                 int w, int h, bool columns, int line, int width) {
  ASSERT_TRUE(png.ok);
  const int extent = columns ? w : h, length = columns ? h : w;
  const int lines = static_cast<int>(frames.size()) * width;
  ASSERT_EQ(columns ? png.width : png.height, lines);
  ASSERT_EQ(columns ? png.height : png.width, length);
  const int first = std::min(line, extent - width);
  for (int j = 0; j < lines; ++j) {
    const auto& frame = frames[static_cast<size_t>(j / width)];
    for (int i = 0; i < length; ++i) {
      const unsigned char* got = picturePixel(png, columns, j, i);
      const unsigned char* want = framePixel(frame, w, columns, first + j % width, i);
      ASSERT_TRUE(std::equal(want, want + 3, got))
          << "picture line " << j << " pixel " << i << ": " << int(got[0]) << "," << int(got[1])
          << "," << int(got[2]) << " for " << int(want[0]) << "," << int(want[1]) << ","
          << int(want[2]);
    }
  }
}

std::string snow(const char* format, int w, int h, int frames) {
  return "videotestsrc pattern=snow num-buffers=" + std::to_string(frames) +
         " ! video/x-raw,format=" + format + ",width=" + std::to_string(w) +
         ",height=" + std::to_string(h) + ",framerate=20/1";
}

// Whether the process holds a file that has lost its name (the lines waiting for the picture).
bool holdsUnnamedFile(pid_t pid) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    if (target.find(".partial-") != std::string::npos &&
        target.find("(deleted)") != std::string::npos)
      return true;
  }
  return false;
}

bool waitFor(const std::function<bool()>& condition, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Renders clip's row and plays clip as the live program's source, recording, in folder:
// the recording's first two loops are the rendered rows, byte for byte.
void expectRenderedAsRecorded(const std::string& folder, const std::string& clip, int frames,
                              int width, int row) {
  const std::string line = std::to_string(row);
  const Ended rendered = render(folder + "/render", {"--render", clip, "--output",
                                                     folder + "/render.png", "--scan-row", line});
  ASSERT_EQ(rendered.status, 0) << rendered.output << rendered.error;
  const DecodedPng picture = readPng(folder + "/render.png");
  ASSERT_TRUE(picture.ok);
  ASSERT_EQ(picture.height, frames);

  const std::string live = folder + "/live";
  const std::string data = live + "/data";
  const size_t rowBytes = static_cast<size_t>(width) * 3, headerBytes = 64;
  ProgramRun run(live, {"--source", clip, "--record", "--scan-row", line});
  // Two loops of the file in the recording, then the end of the program finishes it.
  const auto recordedRows = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(data, ec)) {
      if (e.path().filename().string().rfind(".recording-", 0) != 0) continue;
      const auto size = fs::file_size(e.path(), ec);
      return ec || size < headerBytes ? size_t{0} : (size - headerBytes) / rowBytes;
    }
    return size_t{0};
  };
  ASSERT_TRUE(waitFor([&] { return recordedRows() >= static_cast<size_t>(2 * frames); }, 60))
      << run.output();
  ASSERT_TRUE(run.sendSignal(SIGTERM));
  ASSERT_EQ(run.waitForExit(60), 0) << run.output();
  std::string strip;
  for (const auto& e : fs::directory_iterator(data)) {
    if (e.path().filename().string().rfind("strip_", 0) == 0) strip = e.path().string();
  }
  const DecodedPng recorded = readPng(strip);
  ASSERT_TRUE(recorded.ok) << strip;
  ASSERT_EQ(recorded.width, picture.width);
  ASSERT_GE(recorded.height, 2 * frames);
  for (int y = 0; y < 2 * frames; ++y) {
    const auto* got = recorded.rgb.data() + static_cast<size_t>(y) * rowBytes;
    const auto* want = picture.rgb.data() + static_cast<size_t>(y % frames) * rowBytes;
    const auto differs = std::mismatch(want, want + rowBytes, got);
    ASSERT_EQ(differs.first, want + rowBytes)
        << "recorded row " << y << " differs from rendered row " << y % frames << " at byte "
        << (differs.first - want);
  }
}

}  // namespace

// Every source format a decoder hands on, rows and columns at the frame's edges and inside
// it (odd lines, where subsampled chroma is shared), slits 1 and 4 lines wide: all of one
// source's lines come from one decoding, one picture each.
TEST(Render, EveryFrameGivesItsLinesInOrderAsAWholeFrameConversionColoursThem) {
  TempDir dir;
  const std::string clip = dir.path() + "/snow.webm";
  ASSERT_TRUE(encodeClip(snow("I420", 320, 240, 30) +
                             " ! vp8enc deadline=1 target-bitrate=4000000 ! webmmux "
                             "! filesink name=out",
                         clip));
  const struct {
    std::string source, reference;
    int w, h;
  } cases[] = {
      {clip, "filesrc location=" + clip + " ! decodebin", 320, 240},
      {snow("YUY2", 320, 240, 8), snow("YUY2", 320, 240, 8), 320, 240},
      {snow("NV12", 320, 240, 8), snow("NV12", 320, 240, 8), 320, 240},
      {snow("I420", 320, 240, 8), snow("I420", 320, 240, 8), 320, 240},
      {snow("RGB", 320, 240, 8), snow("RGB", 320, 240, 8), 320, 240},
      {snow("NV12", 1920, 1080, 4), snow("NV12", 1920, 1080, 4), 1920, 1080},
  };
  for (const auto& c : cases) {
    const auto frames = referenceFrames(c.reference, c.w, c.h);
    ASSERT_FALSE(frames.empty()) << c.reference;
    for (int width : {1, 4}) {
      SCOPED_TRACE(c.source + ", width " + std::to_string(width));
      const std::string run = dir.path() + "/run";
      fs::remove_all(run);
      fs::create_directories(run);
      const std::vector<int> rows = {0, 117, c.h - 1}, columns = {0, 161, c.w - 1};
      const auto list = [](const std::vector<int>& lines) {
        return std::to_string(lines[0]) + "," + std::to_string(lines[1]) + "," +
               std::to_string(lines[2]);
      };
      const Ended ended =
          render(run, {"--render", c.source, "--output", run + "/out.png", "--scan-row", list(rows),
                       "--scan-column", list(columns), "--slit-width", std::to_string(width)});
      ASSERT_EQ(ended.status, 0) << ended.output << ended.error;
      EXPECT_EQ(ended.output + ended.error, "") << "nothing but errors off a terminal";
      for (int row : rows) {
        expectLines(readPng(run + "/out-row" + std::to_string(row) + ".png"), frames, c.w, c.h,
                    false, row, width);
      }
      for (int column : columns) {
        expectLines(readPng(run + "/out-column" + std::to_string(column) + ".png"), frames, c.w,
                    c.h, true, column, width);
      }
    }
  }
}

// One scan line gives the picture under the name asked for; a slit given alone takes the
// frame's middle line; --frames and --duration stop early.
TEST(Render, OneLineGoesUnderTheOutputsOwnNameAndTheMiddleLineIsTheDefault) {
  TempDir dir;
  const auto frames = referenceFrames(snow("I420", 320, 240, 10), 320, 240);
  const Ended ended =
      render(dir.path(), {"--render", snow("I420", 320, 240, 10), "--slit", "column", "--output",
                          dir.path() + "/middle.png", "--frames", "6"});
  ASSERT_EQ(ended.status, 0) << ended.output;
  const std::vector<std::vector<unsigned char>> six(frames.begin(), frames.begin() + 6);
  expectLines(readPng(dir.path() + "/middle.png"), six, 320, 240, true, 160, 1);
  // Half a second of a 20 fps source: ten frames.
  const Ended half = render(dir.path(), {"--render", snow("I420", 320, 240, 30), "--output",
                                         dir.path() + "/half.png", "--duration", "0.5"});
  ASSERT_EQ(half.status, 0) << half.output;
  EXPECT_EQ(readPng(dir.path() + "/half.png").height, 10);
}

// Each input that cannot be read and each option that cannot be used: its status and its one
// line; nothing is written, except what a file cut off gave before its end.
TEST(Render, BadInputAndOptionsEndWithTheirStatusAndOneLine) {
  TempDir dir;
  const std::string folder = dir.path();
  const std::string cut = folder + "/cut.webm", text = folder + "/text.webm",
                    audio = folder + "/audio.webm", taken = folder + "/taken.png";
  ASSERT_TRUE(makeCutShortClip(cut));
  ASSERT_TRUE(writeFile(text, "not a video\n"));
  ASSERT_TRUE(writeFile(taken, "already here"));
  ASSERT_TRUE(
      encodeClip("audiotestsrc num-buffers=20 ! vorbisenc ! webmmux ! filesink name=out", audio));
  const std::string out = folder + "/out.png";
  const std::string tryHelp = "\nTry 'marbel-rowdrift --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string line;  // on standard output for status 1, standard error for 2
    bool kept;         // out.png is made
  } cases[] = {
      {{"--render", folder + "/missing.webm", "--output", out},
       1,
       "OF_ERROR: render: " + folder + "/missing.webm: no such file: " + folder + "/missing.webm",
       false},
      {{"--render", text, "--output", out},
       1,
       "OF_ERROR: render: " + text + ": not a video: Could not determine type of stream.",
       false},
      {{"--render", audio, "--output", out},
       1,
       "OF_ERROR: render: " + audio + ": no video stream",
       false},
      {{"--render", cut, "--output", out},
       1,
       "OF_ERROR: render: " + cut + ": cut off: its frames end at",
       true},
      {{"--render", cut, "--output", taken},
       1,
       "OF_ERROR: render: " + taken + ": exists already (--overwrite replaces it)",
       false},
      {{"--render", cut, "--output", folder + "/none/out.png"},
       1,
       "OF_ERROR: render: " + folder + "/none: No such file or directory",
       false},
      {{"--render", cut}, 2, "marbel-rowdrift: --render needs --output", false},
      {{"--output", out}, 2, "marbel-rowdrift: --output needs --render", false},
      {{"--quiet"}, 2, "marbel-rowdrift: --quiet needs --render", false},
      {{"--scan-row", "1,2"},
       2,
       "marbel-rowdrift: --scan-row takes one line unless with --render",
       false},
      {{"--render", cut, "--output", out, "--preview"},
       2,
       "marbel-rowdrift: --preview cannot be used with --render",
       false},
      {{"--render", cut, "--output", out, "--frames", "0"},
       2,
       "marbel-rowdrift: --frames takes a number of frames above 0, not '0'",
       false},
      {{"--render", cut, "--output", out, "--duration", "soon"},
       2,
       "marbel-rowdrift: --duration takes a number of seconds above 0, not 'soon'",
       false},
      {{"--render", cut, "--output", out, "--scan-row", "10,,20"},
       2,
       "marbel-rowdrift: --scan-row takes numbers separated by commas, not '10,,20'",
       false},
      {{"--render", cut, "--output", out, "--slit", "row", "--scan-column", "3"},
       2,
       "marbel-rowdrift: --slit row renders no --scan-column",
       false},
      {{"--render", cut, "--output", out, "--scan-row", "5,480"},
       2,
       "marbel-rowdrift: --scan-row takes a camera row from 0 to 479, not '480'",
       false},
      {{"--render", cut, "--output", out, "--scan-column", "-1"},
       2,
       "marbel-rowdrift: --scan-column takes a camera column from 0 to 639, not '-1'",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    fs::remove(out);
    const Ended ended = render(folder + "/run", c.args);
    EXPECT_EQ(ended.status, c.status) << ended.output << ended.error;
    if (c.status == 1) {
      EXPECT_EQ(ended.output.rfind(c.line, 0), 0u) << ended.output;
      EXPECT_EQ(std::count(ended.output.begin(), ended.output.end(), '\n'), 1) << ended.output;
      EXPECT_EQ(ended.error, "");
    } else {
      EXPECT_EQ(ended.error, c.line + tryHelp);
      EXPECT_EQ(ended.output, "");
    }
    EXPECT_EQ(fs::exists(out), c.kept);
    EXPECT_EQ(readFile(taken), "already here");
  }
  // What the cut-off file gave is a whole picture of the frames decoded, said in its line.
  fs::remove(out);
  const Ended cutOff = render(folder + "/run", {"--render", cut, "--output", out});
  std::smatch said;
  ASSERT_TRUE(std::regex_search(cutOff.output, said, std::regex(R"(kept (\S+) \((\d+) frames\))")))
      << cutOff.output;
  EXPECT_EQ(said[1].str(), out);
  const DecodedPng picture = readPng(out);
  ASSERT_TRUE(picture.ok);
  EXPECT_EQ(picture.height, std::stoi(said[2].str()));
  EXPECT_GT(picture.height, 0);
  // --overwrite replaces the taken name with the picture.
  const Ended replaced = render(
      folder + "/run", {"--render", snow("I420", 64, 48, 3), "--output", taken, "--overwrite"});
  EXPECT_EQ(replaced.status, 0) << replaced.output;
  EXPECT_EQ(readPng(taken).height, 3);
}

// SIGINT or SIGTERM: the render stops at once and leaves the picture of the frames done,
// whole, under its name, and says how many; kill -9 leaves nothing under the name and nothing
// that stays past the next run.
TEST(Render, AStopLeavesAWholePictureAndAKillLeavesNothing) {
  const std::string live = "videotestsrc is-live=true ! video/x-raw,width=160,height=120";
  for (int signalNumber : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signalNumber);
    TempDir dir;
    const std::string out = dir.path() + "/out/live.png";
    fs::create_directories(dir.path() + "/out");
    const std::string errPath = dir.path() + "/stderr";
    FILE* file = std::fopen(errPath.c_str(), "w");
    int status = -1;
    std::string output;
    {
      RedirectedStderr redirected(fileno(file));
      ProgramRun run(dir.path() + "/run", {"--render", live, "--output", out}, {}, true,
                     kNoDisplay);
      // The first frame's lines are waiting: the signals are caught by then.
      ASSERT_TRUE(waitFor([&] { return holdsUnnamedFile(run.processId()); }, 20));
      ASSERT_TRUE(run.sendSignal(signalNumber));
      status = run.waitForExit();
      output = run.output();
    }
    std::fclose(file);
    if (signalNumber == SIGKILL) {
      EXPECT_EQ(status, -1);
      EXPECT_TRUE(fs::is_empty(dir.path() + "/out")) << "nothing named, nothing hidden";
      continue;
    }
    EXPECT_EQ(status, 0) << output;
    std::smatch said;
    ASSERT_TRUE(std::regex_search(
        output, said,
        std::regex("^OF_WARNING: render: .*: stopped after (\\d+) frames; kept " + out + "\n$")))
        << output;
    const DecodedPng picture = readPng(out);
    ASSERT_TRUE(picture.ok);
    EXPECT_EQ(picture.height, std::stoi(said[1].str()));
    EXPECT_EQ(picture.width, 160);
    EXPECT_EQ(readFile(errPath), "");
  }
}

// A file rendered and the same file played as the live program's source, recording: the
// same lines, pixel for pixel, from the file's first frame on, loop after loop. A VP8 file
// is decoded by GStreamer in both; an H.264 file is rendered through libav itself.
TEST(Render, AFileRenderedGivesTheLinesTheLiveProgramRecordsOfIt) {
  TempDir dir;
  const int frames = 12, width = 640;
  const std::string webm = dir.path() + "/snow.webm", mp4 = dir.path() + "/grain.mp4";
  // Every frame new snow or grain: a line lost, doubled or out of order changes the rows.
  ASSERT_TRUE(encodeClip(snow("I420", width, 480, frames) +
                             " ! vp8enc deadline=1 target-bitrate=8000000 ! webmmux "
                             "! filesink name=out",
                         webm));
  ASSERT_TRUE(runQuietly({"ffmpeg", "-y", "-f", "lavfi", "-i",
                          "testsrc2=size=640x480:rate=20,noise=alls=40:allf=t", "-frames:v",
                          std::to_string(frames), "-c:v", "libx264", "-pix_fmt", "yuv420p",
                          "-color_range", "pc", mp4}));
  for (const std::string& clip : {webm, mp4}) {
    SCOPED_TRACE(clip);
    expectRenderedAsRecorded(dir.path() + "/" + fs::path(clip).extension().string().substr(1), clip,
                             frames, width, 117);
  }
}
