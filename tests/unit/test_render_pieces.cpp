// A render's picture in pieces: each piece holds the next lines, none lost or repeated at
// a boundary, and the pieces stood together are the picture made in one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "PngFiles.h"
#include "ProgramOptions.h"
#include "RenderCommand.h"
#include "TestSupport.h"

namespace {

const char kSource[] =
    "videotestsrc pattern=snow num-buffers=40 ! video/x-raw,format=I420,width=64,height=48";

// Renders with the arguments after the program's name, in pieces of piece lines (0: the
// usual limits); the exit status.
int renderWith(std::vector<std::string> args, size_t piece) {
  args.insert(args.begin(), "marbel-rowdrift");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  ProgramOptions options;
  std::string error;
  if (!options.parse(static_cast<int>(argv.size()), argv.data(), error)) return 2;
  return RenderCommand(options, piece).run();
}

// Picture line j: row j, or column j of a column picture.
std::vector<unsigned char> lineOf(const DecodedPng& png, bool columns, int j) {
  std::vector<unsigned char> line;
  const int length = columns ? png.height : png.width;
  for (int i = 0; i < length; ++i) {
    const int x = columns ? j : i, y = columns ? i : j;
    const unsigned char* pixel = png.rgb.data() + (static_cast<size_t>(y) * png.width + x) * 3;
    line.insert(line.end(), pixel, pixel + 3);
  }
  return line;
}

}  // namespace

TEST(RenderPieces, PiecesTakeTheNextLinesAcrossEveryBoundary) {
  for (const char* slit : {"column", "row"}) {
    SCOPED_TRACE(slit);
    const bool columns = std::string(slit) == "column";
    TempDir dir;
    const std::string whole = dir.path() + "/whole.png", pieces = dir.path() + "/piece.png";
    ASSERT_EQ(renderWith({"--render", kSource, "--slit", slit, "--output", whole}, 0), 0);
    ASSERT_EQ(renderWith({"--render", kSource, "--slit", slit, "--output", pieces}, 16), 0);
    const DecodedPng one = readPng(whole);
    ASSERT_TRUE(one.ok);
    ASSERT_EQ(columns ? one.width : one.height, 40);
    int next = 0;
    for (const auto& [name, lines] :
         {std::pair{"piece.png", 16}, {"piece-2.png", 16}, {"piece-3.png", 8}}) {
      const DecodedPng part = readPng(dir.path() + "/" + name);
      ASSERT_TRUE(part.ok) << name;
      ASSERT_EQ(columns ? part.width : part.height, lines) << name;
      for (int j = 0; j < lines; ++j, ++next)
        ASSERT_EQ(lineOf(part, columns, j), lineOf(one, columns, next)) << name << " line " << j;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/piece-4.png"));
  }
}
