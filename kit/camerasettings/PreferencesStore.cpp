/*
 * Keeps program choices as text under two fixed keys or a name the caller gives, handing each call
 * to SettingsFile with a phrase for its error lines.
 */
#include "PreferencesStore.h"

namespace {

// Outside the per-device keys: none of those lacks their "ofVideoSettings-" prefix.
const char* const kCameraChoiceKey = "chosenCamera";
const char* const kScanRowKey = "scanRow";

}  // namespace

PreferencesStore::PreferencesStore(std::string iniPath) : file(std::move(iniPath)) {}

std::optional<std::string> PreferencesStore::readCameraChoice() const {
  return file.read(kCameraChoiceKey, "the camera chosen");
}

bool PreferencesStore::writeCameraChoice(const std::string& id) {
  return file.write(kCameraChoiceKey, id, "the camera chosen");
}

std::optional<std::string> PreferencesStore::readScanRow() const {
  return file.read(kScanRowKey, "the scan row");
}

bool PreferencesStore::writeScanRow(int row) {
  return file.write(kScanRowKey, std::to_string(row), "the scan row");
}

// The name is the key as it stands, without the escaping device names get: a '/' in it makes a
// QSettings group, and "scanRow" reaches the entry readScanRow() uses.
std::optional<std::string> PreferencesStore::readChoice(const std::string& name) const {
  return file.read(name, name);
}

bool PreferencesStore::writeChoice(const std::string& name, const std::string& value) {
  return file.write(name, value, name);
}
