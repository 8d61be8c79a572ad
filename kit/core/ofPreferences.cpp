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
  if (!row || *row < 0 || *row >= rows) {
    ofLog(OF_LOG_WARNING, "preferences: %s: stored scan row '%s' is not a row from 0 to %d; ignored",
          PreferencesStore().filePath().c_str(), echoedText(*stored).c_str(), rows - 1);
    return std::nullopt;
  }
  return row;
}

bool ofStoreScanRow(int row) { return PreferencesStore().writeScanRow(row); }
