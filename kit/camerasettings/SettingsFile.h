#pragma once
#include <memory>
#include <optional>
#include <string>

class QSettings;

// The program's settings file, an INI file of text entries: the stored camera settings and
// the preferences side by side. A file larger than kMaxFileBytes is neither read (defaults
// are used) nor written: one warning a run. Its lines name the component
// "CameraSettingsStore", as they always have.
class SettingsFile {
public:
  // Far above what the settings of many cameras take; a file this size is not ours.
  static const long long kMaxFileBytes = 1024 * 1024;

  // The user's file: $XDG_CONFIG_HOME/marbel-rowdrift/marbel-rowdrift.ini.
  SettingsFile();
  // A file at the given path instead.
  explicit SettingsFile(std::string iniPath);

  // The text stored under key; empty when there is none or the file cannot be read (with
  // an error line naming `what`). A value QSettings reads as a list or as no value comes
  // back as the text it was written as.
  std::optional<std::string> read(const std::string& key, const std::string& what) const;
  // Stores value under key and writes the file; false (with an error line naming `what`)
  // on failure.
  bool write(const std::string& key, const std::string& value, const std::string& what);
  // The file's path.
  std::string filePath() const;
  // Sets up Qt's shared settings state now, reading no file of ours, so that a store made by
  // an exit handler registered after this call still finds that state in place.
  static void prepareForStoresAtExit();

private:
  // True (with the one warning for this path) when the file is too large to use.
  bool refusesFile() const;
  std::unique_ptr<QSettings> open() const;

  std::string path;  // empty: the user's file
};
