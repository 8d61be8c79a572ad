#pragma once

// The lines of a picture written since the one before: rows, or columns of a column strip;
// whole for the first picture or when it is not known.
struct ChangedLines {
  bool columns = false;
  int first = 0;
  int count = 0;
  bool whole = false;
};
