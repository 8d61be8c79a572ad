#include "ofPreferences.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/EchoedText.h"
#include "camerasettings/CameraSettingsStore.h"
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
