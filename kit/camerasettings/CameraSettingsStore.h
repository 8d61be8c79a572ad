#pragma once
#include <memory>
#include <optional>
#include <string>

class QSettings;

// Keeps one text entry of camera settings per device name in an INI file. A file larger
// than kMaxFileBytes is neither read (defaults are used) nor written: one warning a run.
class CameraSettingsStore {
public:
  // Far above what the settings of many cameras take; a file this size is not ours.
  static const long long kMaxFileBytes = 1024 * 1024;

  // The user's file: $XDG_CONFIG_HOME/marbel-rowdrift/marbel-rowdrift.ini.
  CameraSettingsStore();
  // A file at the given path instead.
  explicit CameraSettingsStore(std::string iniPath);

  // The entry stored for deviceName; empty when there is none or the file cannot be read.
  std::optional<std::string> read(const std::string& deviceName) const;
  // Stores value for deviceName and writes the file; false (with an error line) on failure.
  bool write(const std::string& deviceName, const std::string& value);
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
  // The file's path.
  std::string filePath() const;
  // The settings key of deviceName, with every character QSettings treats specially escaped.
  static std::string key(const std::string& deviceName);
  // Sets up Qt's shared settings state now, reading no file of ours, so that a store made by
  // an exit handler registered after this call still finds that state in place.
  static void prepareForStoresAtExit();

private:
  // True (with the one warning for this path) when the file is too large to use.
  bool refusesFile() const;
  std::unique_ptr<QSettings> open() const;
  std::optional<std::string> readText(const std::string& key, const std::string& what) const;
  bool writeText(const std::string& key, const std::string& value, const std::string& what);

  std::string path;  // empty: the user's file
};
