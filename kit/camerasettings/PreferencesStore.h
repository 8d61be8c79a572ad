#pragma once
#include <optional>
#include <string>

#include "SettingsFile.h"

// Keeps the program's own choices from one run to the next, beside the camera settings in
// the settings file: the camera chosen last, the scan row and the slit.
class PreferencesStore {
public:
  // The user's settings file.
  PreferencesStore() = default;
  // A settings file at the given path instead.
  explicit PreferencesStore(std::string iniPath);

  // The id of the camera last chosen; empty when none was or the file cannot be read.
  std::optional<std::string> readCameraChoice() const;
  // Remembers the id of the camera chosen; false (with an error line) on failure.
  bool writeCameraChoice(const std::string& id);
  // The scan row last chosen, as stored (unchecked); empty when none was or the file
  // cannot be read.
  std::optional<std::string> readScanRow() const;
  // Remembers the scan row chosen; false (with an error line) on failure.
  bool writeScanRow(int row);
  // The entry stored under name (a program choice such as the scan column), as stored
  // (unchecked); empty when there is none or the file cannot be read.
  std::optional<std::string> readChoice(const std::string& name) const;
  // Remembers value under name; false (with an error line) on failure.
  bool writeChoice(const std::string& name, const std::string& value);
  // The settings file's path.
  std::string filePath() const { return file.filePath(); }

private:
  SettingsFile file;
};
