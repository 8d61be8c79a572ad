#pragma once
#include <optional>
#include <string>
#include <vector>

// The choices the program remembers from one run to the next, in the user's preferences
// file (beside the stored camera settings). Main thread only.

// The scan row stored by an earlier run, when it is a row from 0 to rows - 1; a stored
// value that is not gives one warning line and nothing.
std::optional<int> ofReadStoredScanRow(int rows);
// Stores row for the next run; false (with an error line) when it could not be saved.
bool ofStoreScanRow(int row);
// The number stored under key by an earlier run when it is from low to high; a stored value
// that is not gives one warning line naming what it is, and nothing.
std::optional<int> ofReadStoredNumber(const std::string& key, const std::string& what, int low,
                                      int high);
// The word stored under key when it is one of words; another gives one warning and nothing.
std::optional<std::string> ofReadStoredWord(const std::string& key, const std::string& what,
                                            const std::vector<std::string>& words);
// Stores value under key for the next run; false (with an error line) when it could not be saved.
bool ofStoreChoice(const std::string& key, const std::string& value);
