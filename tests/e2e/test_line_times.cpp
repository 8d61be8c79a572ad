// The real program says when every line was taken: a long strip of a 30 fps source gets a
// CSV of its lines' times beside it (--line-times) and a "Line times" chunk in its PNG, read
// back with libpng, as a snapshot does; hovering over the strip says the line and its time in
// the status line; a render gives each line its presentation time in the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "CutShortClip.h"
#include "PngFiles.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "WindowPixels.h"

namespace fs = std::filesystem;

namespace {

const char* const kThirtyFps = "videotestsrc is-live=true ! video/x-raw,framerate=30/1";
const double kWait = 30.0;
const size_t kRowBytes = 640 * 3;
const char* const kKeyword = "Line times";

// The files in folder whose names start with prefix and end with suffix, sorted.
std::vector<std::string> named(const std::string& folder, const std::string& prefix,
                               const std::string& suffix = "") {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename();
    if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(e.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The rows of a CSV file after its header, each split at its commas.
std::vector<std::vector<std::string>> csvRows(const std::string& path, std::string& header) {
  std::istringstream text(readFile(path));
  std::vector<std::vector<std::string>> rows;
  std::getline(text, header);
  for (std::string line; std::getline(text, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

// The line of text that starts with key in a chunk's text, without the key.
std::string valueOf(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

// Seconds between the local time of day "HH:MM:SS.mmm" and now, across midnight.
double secondsFromNow(const std::string& timeOfDay) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const double said = std::stoi(timeOfDay.substr(0, 2)) * 3600 +
                      std::stoi(timeOfDay.substr(3, 2)) * 60 + std::stod(timeOfDay.substr(6));
  const double diff = said - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  return std::min({std::abs(diff), std::abs(diff + 86400), std::abs(diff - 86400)});
}

// The panel's foot, where the status line is, as the X server shows it.
std::vector<uint32_t> statusFoot(const std::string& window) {
  const WindowShot shot = shootWindow(window);
  std::vector<uint32_t> foot;
  for (int y = std::max(0, shot.height - 60); y < shot.height && !shot.pixels.empty(); ++y)
    for (int x = std::max(0, shot.width - 250); x < shot.width; ++x) foot.push_back(shot.at(x, y));
  return foot;
}

// The window row of the strip's first row: below the menu bar and the view's black margin,
// the first row at column 340 that is not black; -1 when there is none.
int stripTop(const std::string& window) {
  const WindowShot shot = shootWindow(window);
  if (shot.pixels.empty() || shot.width <= 340) return -1;
  const auto black = [&](int y) { return (shot.at(340, y) & 0xF0F0F0) == 0; };
  int y = 0;
  while (y < shot.height && !black(y)) ++y;
  while (y < shot.height && black(y)) ++y;
  return y < shot.height ? y : -1;
}

}  // namespace

TEST(LineTimes, ALongStripOfA30FpsSourceHasItsTimesBesideItAndInItsPictureAsASnapshotHas) {
  TempDir dir;
  ProgramRun run(dir.path(), {"--source", kThirtyFps, "--record", "--line-times"});
  const std::string data = dir.path() + "/data";
  const std::string window = run.waitForWindow();
  ASSERT_FALSE(window.empty()) << run.output();
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto rows = named(data, ".recording-");
        std::error_code ec;
        return !rows.empty() && fs::file_size(rows[0], ec) >= 64 + 90 * kRowBytes;
      },
      kWait))
      << run.output();
  ProgramRun::xdotool("windowfocus --sync " + window);
  ProgramRun::xdotool("key --window " + window + " ctrl+s");
  ASSERT_TRUE(waitUntil([&] { return !named(data, "snapshot_", ".png").empty(); }, kWait));
  ProgramRun::xdotool("key --window " + window + " Escape");
  ASSERT_EQ(run.waitForExit(60), 0) << run.output();

  const std::vector<std::string> strips = named(data, "strip_", ".png");
  ASSERT_EQ(strips.size(), 1u) << run.output();
  const std::string csv = fs::path(strips[0]).replace_extension(".csv");
  std::string header;
  const auto rows = csvRows(csv, header);
  EXPECT_EQ(header, "line,ms_since_start,wall_clock");
  ASSERT_EQ(static_cast<long long>(rows.size()), pngSize(strips[0]).second);
  ASSERT_GE(rows.size(), 90u);
  EXPECT_EQ(rows[0][1], "0.000");
  double last = -1.0;
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 3u) << i;
    EXPECT_EQ(rows[i][0], std::to_string(i));
    const double ms = std::stod(rows[i][1]);
    EXPECT_GT(ms, last) << "line " << i << " is not later than the one before";
    last = ms;
  }
  // A 30 fps source: a frame every 33 ms, on a machine that may be busy.
  const double mean = last / static_cast<double>(rows.size() - 1);
  EXPECT_GT(mean, 20.0);
  EXPECT_LT(mean, 50.0);
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(rows[0][2], iso)) << rows[0][2];

  const std::string text = pngText(strips[0], kKeyword);
  EXPECT_EQ(valueOf(text, "Start"), rows[0][2]) << text;
  EXPECT_EQ(valueOf(text, "Frame rate"), "30/1") << text;

  // The snapshot, taken while recording, ends with a line the long strip holds too.
  const std::string snapshot = pngText(named(data, "snapshot_", ".png")[0], kKeyword);
  EXPECT_TRUE(std::regex_match(valueOf(snapshot, "Start"), iso)) << snapshot;
  EXPECT_EQ(valueOf(snapshot, "Frame rate"), "30/1") << snapshot;
  EXPECT_NE(valueOf(snapshot, "Lines").find("oldest 0, newest "), std::string::npos) << snapshot;
  const std::string end = valueOf(snapshot, "End");
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row[2] == end; }))
      << snapshot;
}

TEST(LineTimes, HoveringOverTheStripSaysTheLineAndItsTimeAndLeavingItPutsTheStatusBack) {
  struct {
    const char* what;
    std::vector<std::string> args;
    int x, y;  // where the pointer rests on the strip, in strip pixels
    bool leave;
    const char* expected;  // the status at the end; "" for the hover's own
    const char* line;
  } cases[] = {
      {"a row", {}, 320, 25, false, "", "Row"},
      {"with the preview shown", {"--preview"}, 320, 25, false, "", "Row"},
      {"a column", {"--slit", "column"}, 25, 200, false, "", "Column"},
      {"left again", {}, 320, 25, true, "Camera: ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string stats = dir.path() + "/stats";
    std::vector<std::string> args = {"--source", kThirtyFps};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run(dir.path(), args, {"MARBEL_ROWDRIFT_STATS=" + stats});
    const std::string window = run.waitForWindow();
    ASSERT_FALSE(window.empty()) << run.output();
    // Frames have come: the strip has lines with times, the first at the strip's corner.
    ASSERT_TRUE(waitUntil([&] { return stripRowsShown(window) > 40; }, kWait));
    const int top = stripTop(window) - 20;
    ASSERT_GT(top, -20);
    const std::vector<uint32_t> before = statusFoot(window);
    ProgramRun::xdotool("mousemove --sync --window " + window + " " + std::to_string(20 + c.x) +
                        " " + std::to_string(top + 20 + c.y));
    EXPECT_TRUE(waitUntil([&] { return statusFoot(window) != before; }, kWait))
        << "the status line did not change";
    if (c.leave) {
      ProgramRun::xdotool("mousemove --sync --window " + window + " 700 300");
      EXPECT_TRUE(waitUntil([&] { return statusFoot(window) == before; }, kWait))
          << "the status line did not come back";
    }
    ProgramRun::xdotool("key --window " + window + " Escape");
    ASSERT_EQ(run.waitForExit(60), 0) << run.output();
    const std::string status = lastStatus(stats);
    if (c.leave) {
      EXPECT_EQ(status, c.expected + std::string(kThirtyFps));
      continue;
    }
    std::smatch said;
    ASSERT_TRUE(std::regex_match(
        status, said,
        std::regex(std::string(c.line) + " (\\d+) \u00b7 (\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)")))
        << status;
    // The strip's edge is found to a pixel or so under the menu bar.
    EXPECT_NEAR(std::stoi(said[1]), c.line[0] == 'R' ? c.y : c.x, 2) << status;
    EXPECT_LT(secondsFromNow(said[2]), 120.0) << status;
  }
}

TEST(LineTimes, ARenderGivesEachLineItsPresentationTimeInTheFile) {
  TempDir dir;
  const std::string clip = dir.path() + "/clip.webm";
  ASSERT_TRUE(
      encodeClip("videotestsrc num-buffers=6 ! video/x-raw,width=64,height=48,"
                 "framerate=25/1 ! vp8enc ! webmmux ! filesink name=out",
                 clip));
  struct {
    const char* what;
    std::vector<std::string> args;
    const char* csv;
    const char* lines;
  } cases[] = {
      {"rows",
       {},
       "line,presentation_ms\n0,0.000\n1,40.000\n2,80.000\n3,120.000\n4,160.000\n5,200.000\n",
       "Lines: rows, time running down"},
      {"a column slit two lines wide",
       {"--slit", "column", "--slit-width", "2"},
       "line,presentation_ms\n0,0.000\n1,0.000\n2,40.000\n3,40.000\n4,80.000\n5,80.000\n6,120."
       "000\n7,120.000\n8,160.000\n9,160.000\n10,200.000\n11,200.000\n",
       "Lines: columns, time running left to right"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = dir.path() + "/" + std::to_string(++n);
    fs::create_directories(folder);
    std::vector<std::string> args = {"--render",          clip,           "--output",
                                     folder + "/out.png", "--line-times", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run(folder, args);
    ASSERT_EQ(run.waitForExit(60), 0) << run.output();
    EXPECT_EQ(readFile(folder + "/out.csv"), c.csv);
    const std::string text = pngText(folder + "/out.png", kKeyword);
    EXPECT_EQ(valueOf(text, "Presentation start"), "0.000 ms") << text;
    EXPECT_EQ(valueOf(text, "Frame rate"), "25/1") << text;
    EXPECT_EQ(valueOf(text, "Times"), "out.csv") << text;
    EXPECT_NE(text.find(c.lines), std::string::npos) << text;
  }
}
