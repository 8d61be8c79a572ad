#pragma once
#include <optional>
#include <string>

#include "SettingsFile.h"

// Keeps one text entry of camera settings per device name in the settings file.
class CameraSettingsStore {
public:
  // The user's settings file.
  CameraSettingsStore() = default;
  // A settings file at the given path instead.
  explicit CameraSettingsStore(std::string iniPath);

  // The entry stored for deviceName; empty when there is none or the file cannot be read.
  std::optional<std::string> read(const std::string& deviceName) const;
  // Stores value for deviceName and writes the file; false (with an error line) on failure.
  bool write(const std::string& deviceName, const std::string& value);
  // The frame size stored for deviceName, as stored (unchecked); empty when there is none
  // or the file cannot be read.
  std::optional<std::string> readSize(const std::string& deviceName) const;
  // Stores the frame size text for deviceName beside its entry; false (with an error line)
  // on failure.
  bool writeSize(const std::string& deviceName, const std::string& size);
  // The settings key of deviceName, with every character QSettings treats specially escaped.
  static std::string key(const std::string& deviceName);
  // The key of deviceName's frame size: under its entry's key, which holds no '/', so that
  // builds that know no size read the entry as before.
  static std::string sizeKey(const std::string& deviceName);

private:
  SettingsFile file;
};
