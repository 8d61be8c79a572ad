#pragma once
#include <cstddef>
#include <string>

#include "recording/LineTimesFile.h"

// The times of one picture's lines, lines first..first + count - 1 of a times file: what
// the picture's PNG text chunk says of them, and the CSV file beside the picture that
// gives each one (its line in the picture from 0, then its time). A recording's times are
// wall-clock times ("line,ms_since_start,wall_clock": milliseconds since the picture's first
// line, and the time itself); a render's are presentation times in its source
// ("line,presentation_ms").
class PieceTimes {
public:
  enum class Kind { WallClock, Presentation };

  PieceTimes(const LineTimesFile& times, Kind kind, bool columns, size_t first, size_t count);

  // The picture's first line has a time: there is something to say.
  bool known() const { return startTime >= 0; }
  // The text of the picture's "Line times" chunk; sidecar names the CSV file beside it
  // (empty: none). Empty when nothing is known.
  std::string pngText(const std::string& sidecar) const;
  // The CSV file beside the picture at picturePath.
  static std::string sidecarPath(const std::string& picturePath);
  // Writes the CSV file at path, whole or not at all; an existing one is replaced only when
  // replace is set. False with reason.
  bool writeSidecar(const std::string& path, bool replace, std::string& reason) const;

private:
  bool fill(int fd, std::string& reason) const;

  const LineTimesFile& times;
  const Kind kind;
  const bool columns;
  const size_t first;
  const size_t count;
  long long startTime = -1;
};
