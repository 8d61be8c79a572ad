/*
 * Reads and writes stored preferences as text, and checks them on the way in. A missing value
 * gives nullopt silently, while one that does not parse or fit is logged and also gives nullopt,
 * so callers need only one fallback.
 */
#include "ofPreferences.h"

#include <string>

#include "WholeNumber.h"
#include "base/EchoedText.h"
#include "camerasettings/PreferencesStore.h"
#include "ofLog.h"

std::optional<int> ofReadStoredScanRow(int rows) {
  const std::optional<std::string> stored = PreferencesStore().readScanRow();
  if (!stored) return std::nullopt;
  const std::optional<int> row = wholeNumber(*stored);
  // Rows count from 0, so with 480 rows 479 is accepted and 480 ignored; with no rows, no value
  // passes.
  if (!row || *row < 0 || *row >= rows) {
    ofLog(OF_LOG_WARNING,
          "preferences: %s: stored scan row '%s' is not a row from 0 to %d; ignored",
          PreferencesStore().filePath().c_str(), echoedText(*stored).c_str(), rows - 1);
    return std::nullopt;
  }
  return row;
}

// No range check here: the row count may differ by the next read, which checks against its own.
bool ofStoreScanRow(int row) { return PreferencesStore().writeScanRow(row); }

std::optional<int> ofReadStoredNumber(const std::string& key, const std::string& what, int low,
                                      int high) {
  const std::optional<std::string> stored = PreferencesStore().readChoice(key);
  if (!stored) return std::nullopt;
  const std::optional<int> value = wholeNumber(*stored);
  // Unlike the row count above, both limits are themselves allowed.
  if (!value || *value < low || *value > high) {
    ofLog(OF_LOG_WARNING, "preferences: %s: stored %s '%s' is not from %d to %d; ignored",
          PreferencesStore().filePath().c_str(), what.c_str(), echoedText(*stored).c_str(), low,
          high);
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> ofReadStoredWord(const std::string& key, const std::string& what,
                                            const std::vector<std::string>& words) {
  const std::optional<std::string> stored = PreferencesStore().readChoice(key);
  if (!stored) return std::nullopt;
  for (const std::string& word : words) {
    // The match is exact, including case and spaces.
    if (*stored == word) return stored;
  }
  std::string allowed;
  // Joins the words for the message: "a", "b" and "c" become "a or b or c".
  for (const std::string& word : words) allowed += (allowed.empty() ? "" : " or ") + word;
  ofLog(OF_LOG_WARNING, "preferences: %s: stored %s '%s' is not %s; ignored",
        PreferencesStore().filePath().c_str(), what.c_str(), echoedText(*stored).c_str(),
        allowed.c_str());
  return std::nullopt;
}

bool ofStoreChoice(const std::string& key, const std::string& value) {
  return PreferencesStore().writeChoice(key, value);
}
