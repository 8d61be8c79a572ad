// The strip scanner with no grabber, window or panel: the test hands it frames of its own
// and reads the strip and the lines handed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScanState.h"
#include "StripScanner.h"

namespace {

const FrameSize kFrame{8, 6};

// Pixel (x, y) of frame n: red names the frame, green the column, blue the row.
std::vector<unsigned char> makeFrame(int n, FrameSize size) {
  std::vector<unsigned char> pixels(static_cast<size_t>(size.width) * size.height * 3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      unsigned char* p = &pixels[(static_cast<size_t>(y) * size.width + x) * 3];
      p[0] = static_cast<unsigned char>(n);
      p[1] = static_cast<unsigned char>(x);
      p[2] = static_cast<unsigned char>(y);
    }
  }
  return pixels;
}

// The pixels of one line, a strip's or a frame's, gathered along it.
using Line = std::vector<unsigned char>;

Line lineOf(const unsigned char* picture, FrameSize size, bool column, int line) {
  Line pixels;
  const int length = column ? size.height : size.width;
  for (int along = 0; along < length; ++along) {
    const int x = column ? line : along;
    const int y = column ? along : line;
    const unsigned char* p = picture + (static_cast<size_t>(y) * size.width + x) * 3;
    pixels.insert(pixels.end(), p, p + 3);
  }
  return pixels;
}

// Keeps every line handed to it, gathered as the stride says.
class KeptLines : public StripScanner::LineSink {
public:
  explicit KeptLines(int length) : length(length) {}
  void takeLine(const unsigned char* first, size_t pixelStride) override {
    Line pixels;
    for (int along = 0; along < length; ++along) {
      const unsigned char* p = first + along * pixelStride;
      pixels.insert(pixels.end(), p, p + 3);
    }
    lines.push_back(pixels);
  }
  const int length;
  std::vector<Line> lines;
};

class Scan {
public:
  Scan(SlitDirection direction, int width, FrameSize frame) {
    state.slitDirection = direction;
    state.slitWidth = width;
    state.camWidth = frame.width;
    state.camHeight = frame.height;
    const FrameSize size = state.slit().stripSize();
    state.stripWidth = size.width;
    state.stripHeight = size.height;
    strip.assign(static_cast<size_t>(state.stripWidth) * state.stripHeight * 3, 0);
  }
  FrameSize stripSize() const { return {state.stripWidth, state.stripHeight}; }
  ScanState state;
  StripScanner scanner{state};
  std::vector<unsigned char> strip;
};

TEST(StripScanner, FramesGivenByHandLandOnTheirStripLinesAndWrapAfterTheStripsEnd) {
  struct Step {
    bool wrapped;
    LineSpan strip;   // the strip lines the frame writes
    LineSpan camera;  // the camera lines it gives (all go to the sink)
  };
  struct Case {
    const char* what;
    SlitDirection direction;
    int width;
    int startLine;
    float at;
    bool travels;
    std::vector<Step> steps;
  } cases[] = {
      {"a row wraps after the strip's last row",
       SlitDirection::Row,
       1,
       697,
       2.0f,
       false,
       {{false, {698, 1}, {2, 1}},
        {false, {699, 1}, {2, 1}},
        {true, {0, 1}, {2, 1}},
        {false, {1, 1}, {2, 1}}}},
      // ceil(4.5) is row 5, moved back so that three rows lie in the frame.
      {"a wide slit fills what the strip has left, then wraps",
       SlitDirection::Row,
       3,
       695,
       4.5f,
       false,
       {{false, {698, 2}, {3, 3}}, {true, {0, 3}, {3, 3}}, {false, {3, 3}, {3, 3}}}},
      {"a column slit fills columns",
       SlitDirection::Column,
       2,
       0,
       7.0f,
       false,
       {{false, {2, 2}, {6, 2}}, {false, {4, 2}, {6, 2}}}},
      // Strip row 350 is half way: camera row 3 of 6; row 351 a little past it: row 4.
      {"the travelling line crosses the frame with the strip",
       SlitDirection::Row,
       1,
       349,
       0.0f,
       true,
       {{false, {350, 1}, {3, 1}}, {false, {351, 1}, {4, 1}}}},
      {"a scan line past the frame gives nothing",
       SlitDirection::Row,
       1,
       10,
       6.5f,
       false,
       {{false, {11, 0}, {0, 0}}}},
      // The strip advances by the slit's width; no line past the frame is read.
      {"a slit wider than the frame gives the frame's lines",
       SlitDirection::Row,
       8,
       0,
       3.0f,
       false,
       {{false, {8, 6}, {0, 6}}, {false, {16, 6}, {0, 6}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scan scan(c.direction, c.width, kFrame);
    const bool column = c.direction == SlitDirection::Column;
    scan.state.rowIndex = c.startLine;
    scan.state.scanLinePosition(c.direction) = c.at;
    scan.state.bMoveScanLine = c.travels;
    KeptLines sink(column ? kFrame.height : kFrame.width);
    int n = 0;
    for (const Step& step : c.steps) {
      ++n;
      SCOPED_TRACE("frame " + std::to_string(n));
      const std::vector<unsigned char> frame = makeFrame(n, kFrame);
      const std::vector<unsigned char> before = scan.strip;
      const size_t kept = sink.lines.size();

      EXPECT_EQ(scan.scanner.advance(), step.wrapped);
      EXPECT_EQ(scan.state.rowIndex, step.strip.first);
      const LineSpan written = scan.scanner.write(frame.data(), scan.strip.data(), &sink);
      EXPECT_EQ(written.first, step.strip.first);
      EXPECT_EQ(written.count, step.strip.count);

      const FrameSize stripSize = scan.stripSize();
      const int stripLines = column ? stripSize.width : stripSize.height;
      for (int line = 0; line < stripLines; ++line) {
        const int k = line - step.strip.first;
        const Line expected = (k >= 0 && k < step.strip.count)
                                  ? lineOf(frame.data(), kFrame, column, step.camera.first + k)
                                  : lineOf(before.data(), stripSize, column, line);
        ASSERT_EQ(lineOf(scan.strip.data(), stripSize, column, line), expected)
            << "strip line " << line;
      }
      ASSERT_EQ(sink.lines.size(), kept + step.camera.count);
      for (int k = 0; k < step.camera.count; ++k) {
        EXPECT_EQ(sink.lines[kept + k], lineOf(frame.data(), kFrame, column, step.camera.first + k))
            << "line " << k << " handed on";
      }
    }
    // The chosen lines stay where they were; only the sampled position travels.
    EXPECT_EQ(scan.state.scanRow, 0);
    EXPECT_EQ(scan.state.scanColumn, 0);
  }
}

// An auto-save comes at each wrap: once every ceil(700 / width) frames, and the sink still
// takes every line of every frame, those the strip has no room for too.
TEST(StripScanner, AWrapComesOnceEveryStripLengthOfLinesWhateverTheWidth) {
  struct Case {
    int width;
    int framesPerWrap;
  } cases[] = {{1, 700}, {3, 234}, {7, 100}, {64, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    const FrameSize frameSize{8, 80};
    Scan scan(SlitDirection::Row, c.width, frameSize);
    scan.state.scanLineY = 0.0f;
    KeptLines sink(frameSize.width);
    std::vector<int> wraps;
    const int frames = 3 * c.framesPerWrap;
    for (int n = 1; n <= frames; ++n) {
      const std::vector<unsigned char> frame = makeFrame(n, frameSize);
      if (scan.scanner.advance()) wraps.push_back(n);
      scan.scanner.write(frame.data(), scan.strip.data(), &sink);
    }
    EXPECT_EQ(wraps, (std::vector<int>{c.framesPerWrap, 2 * c.framesPerWrap, 3 * c.framesPerWrap}));
    EXPECT_EQ(sink.lines.size(), static_cast<size_t>(frames) * c.width);
    // The last frame wrapped: it stands at the strip's top, the one before it at the end.
    EXPECT_EQ(scan.state.rowIndex, 0);
    EXPECT_EQ(scan.strip[0], static_cast<unsigned char>(frames));
    const size_t lastRow = static_cast<size_t>(scan.state.stripHeight - 1) * frameSize.width * 3;
    EXPECT_EQ(scan.strip[lastRow], static_cast<unsigned char>(frames - 1));
  }
}

}  // namespace
