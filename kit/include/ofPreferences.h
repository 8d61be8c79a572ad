#pragma once
#include <optional>

// The choices the program remembers from one run to the next, in the user's preferences
// file (beside the stored camera settings). Main thread only.

// The scan row stored by an earlier run, when it is a row from 0 to rows - 1; a stored
// value that is not gives one warning line and nothing.
std::optional<int> ofReadStoredScanRow(int rows);
// Stores row for the next run; false (with an error line) when it could not be saved.
bool ofStoreScanRow(int row);
