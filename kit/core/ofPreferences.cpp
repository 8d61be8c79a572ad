#include "ofPreferences.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "camerasettings/CameraSettingsStore.h"
#include "capture/EchoedText.h"
#include "ofLog.h"

namespace {

// The whole text as a decimal int, nothing before or after it.
std::optional<int> wholeNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < -1000000 || value > 1000000) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<int> ofReadStoredScanRow(int rows) {
  const std::optional<std::string> stored = CameraSettingsStore().readScanRow();
  if (!stored) return std::nullopt;
  const std::optional<int> row = wholeNumber(*stored);
  if (!row || *row < 0 || *row >= rows) {
    ofLog(OF_LOG_WARNING, "preferences: %s: stored scan row '%s' is not a row from 0 to %d; ignored",
          CameraSettingsStore().filePath().c_str(), echoedText(*stored).c_str(), rows - 1);
    return std::nullopt;
  }
  return row;
}

bool ofStoreScanRow(int row) { return CameraSettingsStore().writeScanRow(row); }

std::optional<int> ofReadStoredNumber(const std::string& key, const std::string& what, int low,
                                      int high) {
  const std::optional<std::string> stored = CameraSettingsStore().readChoice(key);
  if (!stored) return std::nullopt;
  const std::optional<int> value = wholeNumber(*stored);
  if (!value || *value < low || *value > high) {
    ofLog(OF_LOG_WARNING, "preferences: %s: stored %s '%s' is not from %d to %d; ignored",
          CameraSettingsStore().filePath().c_str(), what.c_str(), echoedText(*stored).c_str(), low,
          high);
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> ofReadStoredWord(const std::string& key, const std::string& what,
                                            const std::vector<std::string>& words) {
  const std::optional<std::string> stored = CameraSettingsStore().readChoice(key);
  if (!stored) return std::nullopt;
  for (const std::string& word : words) {
    if (*stored == word) return stored;
  }
  std::string allowed;
  for (const std::string& word : words) allowed += (allowed.empty() ? "" : " or ") + word;
  ofLog(OF_LOG_WARNING, "preferences: %s: stored %s '%s' is not %s; ignored",
        CameraSettingsStore().filePath().c_str(), what.c_str(), echoedText(*stored).c_str(),
        allowed.c_str());
  return std::nullopt;
}

bool ofStoreChoice(const std::string& key, const std::string& value) {
  return CameraSettingsStore().writeChoice(key, value);
}
