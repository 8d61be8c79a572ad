// The slit's geometry as tables: strip sizes, the camera lines a frame gives, where they go,
// the travelling line, the preview's marker and clicks, and the texts. No pipeline, no display.
#include <gtest/gtest.h>

#include <vector>

#include "Slit.h"

namespace {

// A 4:3 frame, a 16:9 frame and one no larger than the preview, so the preview divides the
// camera's lines by 4, by 12 and by 1.
const FrameSize kVga{640, 480};
const FrameSize kHd{1920, 1080};
const FrameSize kSmall{160, 120};

// The strip keeps the frame's size along the slit and has 700 lines across it: on 640x480 a row
// slit gives 640x700 and a column slit 700x480. frameLines counts the positions the slit can take,
// and lineLength the pixels in one of its lines.
TEST(SlitGeometry, StripsFrameLinesAndPreviewFollowTheDirectionAndTheFrame) {
  struct Case {
    SlitDirection direction;
    FrameSize frame;
    FrameSize strip;
    int frameLines;
    int lineLength;
    FrameSize preview;
    int middle;
  } cases[] = {
      {SlitDirection::Row, kVga, {640, 700}, 480, 640, {160, 120}, 240},
      {SlitDirection::Column, kVga, {700, 480}, 640, 480, {160, 120}, 320},
      {SlitDirection::Row, kHd, {1920, 700}, 1080, 1920, {160, 90}, 540},
      {SlitDirection::Column, kHd, {700, 1080}, 1920, 1080, {160, 90}, 960},
      {SlitDirection::Row, kSmall, {160, 700}, 120, 160, {160, 120}, 60},
  };
  for (const Case& c : cases) {
    const Slit slit(c.direction, 1, c.frame);
    SCOPED_TRACE(slit.text(0) + " on " + std::to_string(c.frame.width) + "x" +
                 std::to_string(c.frame.height));
    EXPECT_EQ(slit.stripSize(), c.strip);
    EXPECT_EQ(slit.frameLines(), c.frameLines);
    EXPECT_EQ(slit.lineLength(), c.lineLength);
    EXPECT_EQ(slit.previewSize(), c.preview);
    EXPECT_EQ(slit.middleLine(), c.middle);
    // Both ends are clamped to a line that exists: with 480 lines, -5 becomes 0 and 487 becomes
    // 479, the last index and not the count.
    EXPECT_EQ(slit.clampLine(-5), 0);
    EXPECT_EQ(slit.clampLine(c.frameLines + 7), c.frameLines - 1);
  }
}

TEST(SlitGeometry, AFrameGivesWidthLinesFromTheScanLineKeptInsideTheFrame) {
  struct Case {
    SlitDirection direction;
    int width;
    float at;
    int first;
    int count;
  } cases[] = {
      {SlitDirection::Row, 1, 240.0f, 240, 1},    {SlitDirection::Row, 1, 0.0f, 0, 1},
      {SlitDirection::Row, 1, 479.0f, 479, 1},    {SlitDirection::Row, 1, 240.3f, 241, 1},
      {SlitDirection::Row, 1, 479.5f, 479, 1},    {SlitDirection::Row, 4, 478.0f, 476, 4},
      {SlitDirection::Row, 64, 470.0f, 416, 64},  {SlitDirection::Row, 1, -3.0f, 0, 0},
      {SlitDirection::Row, 1, 480.0f, 0, 0},      {SlitDirection::Column, 1, 639.0f, 639, 1},
      {SlitDirection::Column, 4, 638.0f, 636, 4}, {SlitDirection::Column, 4, 300.0f, 300, 4},
      {SlitDirection::Column, 1, 640.0f, 0, 0},
  };
  for (const Case& c : cases) {
    const Slit slit(c.direction, c.width, kVga);
    SCOPED_TRACE(slit.text(0) + " at " + std::to_string(c.at));
    const LineSpan lines = slit.sampledLines(c.at);
    EXPECT_EQ(lines.count, c.count);
    // With a count of 0 there is no first line to speak of, so the 0 in those table rows is only a
    // filler.
    if (c.count > 0) {
      EXPECT_EQ(lines.first, c.first);
    }
  }
}

TEST(SlitGeometry, WidthsAreClampedAndTheLastFrameOfAWrapFillsWhatIsLeft) {
  EXPECT_EQ(Slit(SlitDirection::Row, 0, kVga).width(), 1);
  EXPECT_EQ(Slit(SlitDirection::Row, 65, kVga).width(), 64);
  struct Case {
    int width;
    int stripLine;
    int count;
  } cases[] = {{1, 0, 1}, {1, 699, 1}, {8, 0, 8}, {8, 696, 4}, {64, 640, 60}, {3, 699, 1}};
  for (const Case& c : cases) {
    const Slit slit(SlitDirection::Column, c.width, kVga);
    const LineSpan lines = slit.stripLinesAt(c.stripLine);
    EXPECT_EQ(lines.first, c.stripLine);
    EXPECT_EQ(lines.count, c.count) << "width " << c.width << " at " << c.stripLine;
  }
}

TEST(SlitGeometry, TheTravellingLineCrossesTheFrameInStepWithTheStrip) {
  const Slit rows(SlitDirection::Row, 1, kVga);
  const Slit columns(SlitDirection::Column, 1, kVga);
  for (int line : {0, 1, 350, 699}) {
    EXPECT_FLOAT_EQ(rows.travellingLine(line), line / 700.0f * 480.0f);
    EXPECT_FLOAT_EQ(columns.travellingLine(line), line / 700.0f * 640.0f);
    // The last strip line, 699, gives 479.31, still inside the frame; at 480 sampledLines would
    // return no lines and the strip would miss its last one.
    EXPECT_LT(rows.travellingLine(line), 480.0f);
  }
}

// Every pixel of the frame names its row and column: the strip's lines say where they came from.
TEST(SlitGeometry, CopiedLinesLandAtTheirStripLines) {
  const FrameSize frame{8, 6};
  std::vector<unsigned char> pixels(frame.width * frame.height * 3);
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      pixels[(y * frame.width + x) * 3] = static_cast<unsigned char>(x);
      pixels[(y * frame.width + x) * 3 + 1] = static_cast<unsigned char>(y);
    }
  for (SlitDirection direction : {SlitDirection::Row, SlitDirection::Column}) {
    const Slit slit(direction, 2, frame);
    const FrameSize strip = slit.stripSize();
    // Filled with 255, a value no coordinate of an 8x6 frame reaches, so an untouched pixel can be
    // told from a copied one.
    std::vector<unsigned char> out(static_cast<size_t>(strip.width) * strip.height * 3, 255);
    slit.copyLines(pixels.data(), out.data(), 3, 10, 2);
    for (int line : {10, 11}) {
      for (int along = 0; along < slit.lineLength(); ++along) {
        const bool column = slit.alongColumns();
        const int x = column ? line : along;
        const int y = column ? along : line;
        const unsigned char* p = &out[(static_cast<size_t>(y) * strip.width + x) * 3];
        // Red holds x and green y, so the channel that names the source line is red for a column
        // slit and green for a row slit; the other one counts along the line.
        EXPECT_EQ(column ? p[0] : p[1], 3 + line - 10) << slit.text(3) << " line " << line;
        EXPECT_EQ(column ? p[1] : p[0], along) << slit.text(3) << " line " << line;
      }
    }
    // Nothing beside the two lines is touched.
    const int x = slit.alongColumns() ? 12 : 0;
    const int y = slit.alongColumns() ? 0 : 12;
    EXPECT_EQ(out[(static_cast<size_t>(y) * strip.width + x) * 3], 255);
  }
}

// A click on the preview picks the line the marker then covers, at every size.
TEST(SlitGeometry, TheMarkerCoversTheLineAClickOnThePreviewChose) {
  for (FrameSize frame : {kVga, kHd, kSmall}) {
    for (SlitDirection direction : {SlitDirection::Row, SlitDirection::Column}) {
      const Slit slit(direction, 1, frame);
      const FrameSize preview = slit.previewSize();
      const int shown = slit.alongColumns() ? preview.width : preview.height;
      for (int p = 0; p < shown; ++p) {
        // On the 640x480 frame four camera lines share a preview line, on 1920x1080 twelve, so the
        // trip from preview to camera and back has to round the same way in both directions. The
        // comparison is exact, which also holds the marker to whole preview lines.
        const int line =
            slit.lineAtPreview(slit.alongColumns() ? p : 0, slit.alongColumns() ? 0 : p);
        const ViewRect marker = slit.marker(static_cast<float>(line));
        EXPECT_EQ(slit.alongColumns() ? marker.x : marker.y, static_cast<float>(p))
            << slit.text(line) << " on " << frame.width << "x" << frame.height;
      }
    }
  }
}

// The marker follows the lines really sampled, scaled to the preview. On 640x480 (a factor of 4),
// width 16 at 478 samples from 464, so it is drawn at 464 / 4 = 116 and is 16 / 4 = 4 thick. Width
// 1 would be a quarter of a preview line and is raised to 1.
TEST(SlitGeometry, TheMarkerIsAsThickAsTheSlitAndAtLeastOnePreviewLine) {
  struct Case {
    SlitDirection direction;
    int width;
    float at;
    ViewRect marker;
  } cases[] = {
      {SlitDirection::Row, 1, 252.0f, {0, 63, 160, 1}},
      {SlitDirection::Row, 1, 479.3143f, {0, 119, 160, 1}},
      {SlitDirection::Row, 8, 100.0f, {0, 25, 160, 2}},
      {SlitDirection::Row, 16, 478.0f, {0, 116, 160, 4}},
      {SlitDirection::Column, 1, 320.0f, {80, 0, 1, 120}},
      {SlitDirection::Column, 64, 639.0f, {144, 0, 16, 120}},
  };
  for (const Case& c : cases) {
    const ViewRect m = Slit(c.direction, c.width, kVga).marker(c.at);
    EXPECT_FLOAT_EQ(m.x, c.marker.x);
    EXPECT_FLOAT_EQ(m.y, c.marker.y);
    EXPECT_FLOAT_EQ(m.w, c.marker.w);
    EXPECT_FLOAT_EQ(m.h, c.marker.h);
  }
  // Clicks past the preview stay at the frame's edges.
  const Slit rows(SlitDirection::Row, 1, kVga);
  EXPECT_EQ(rows.lineAtPreview(0, -10), 0);
  EXPECT_EQ(rows.lineAtPreview(0, 500), 479);
}

// The width is named only when it is more than 1, and the scan line's text leaves it out even for
// a slit of width 2.
TEST(SlitGeometry, TheStatusTextsSayTheSlit) {
  EXPECT_EQ(Slit(SlitDirection::Row, 1, kVga).text(240), "Row 240");
  EXPECT_EQ(Slit(SlitDirection::Column, 4, kVga).text(320), "Column 320, width 4");
  EXPECT_EQ(Slit(SlitDirection::Row, 2, kVga).scanLineText(17), "Scan row 17");
  EXPECT_EQ(Slit(SlitDirection::Column, 1, kVga).scanLineText(5), "Scan column 5");
  EXPECT_STREQ(Slit(SlitDirection::Column, 1, kVga).directionWord(), "column");
  EXPECT_STREQ(Slit(SlitDirection::Row, 1, kVga).directionWord(), "row");
}

}  // namespace
