#include "CameraSettingsStore.h"

#include <sys/stat.h>

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <mutex>
#include <set>

#include "ofLog.h"

namespace {

const char* const kOrganisation = "marbel-rowdrift";
const char* const kApplication = "marbel-rowdrift";
const char* const kKeyPrefix = "ofVideoSettings-";
// Outside the per-device keys: none of those lacks the prefix.
const char* const kCameraChoiceKey = "chosenCamera";
const char* const kScanRowKey = "scanRow";

// QSettings folds '\\' into '/', splits groups at '/', and re-decodes its own
// escapes; keeping only these bytes makes every name a flat, distinct key.
bool isPlainKeyByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

const char* statusText(QSettings::Status status) {
  switch (status) {
    case QSettings::AccessError: return "access error";
    case QSettings::FormatError: return "format error";
    default: return "no error";
  }
}

}  // namespace

CameraSettingsStore::CameraSettingsStore() = default;

CameraSettingsStore::CameraSettingsStore(std::string iniPath) : path(std::move(iniPath)) {}

// QSettings reads a file whole as it opens it, so the size is looked at first. The file is
// left as it is: a write would make QSettings read it, and replace the user's file with
// what it understood of it.
bool CameraSettingsStore::refusesFile() const {
  const std::string file = filePath();
  struct stat info;
  if (::stat(file.c_str(), &info) != 0 || info.st_size <= kMaxFileBytes) return false;
  // Stores are made afresh for every read and write; the warning is said once a run.
  static std::mutex reportedMutex;
  static std::set<std::string> reported;
  std::lock_guard<std::mutex> lock(reportedMutex);
  if (reported.insert(file).second) {
    ofLog(OF_LOG_WARNING,
          "CameraSettingsStore: %s: %lld bytes, more than the %lld a settings file may hold: "
          "not read, defaults used; left as it is, and nothing is saved to it in this run",
          file.c_str(), static_cast<long long>(info.st_size), kMaxFileBytes);
  }
  return true;
}

// Qt's shared settings state is made at the first QSettings and torn down at exit, in the
// reverse order of its making among the exit handlers: made before an exit handler is
// registered, it is still there when that handler stores. The name is one no file has.
void CameraSettingsStore::prepareForStoresAtExit() {
  QSettings(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
            QStringLiteral("%1-unused").arg(kApplication));
}

std::unique_ptr<QSettings> CameraSettingsStore::open() const {
  if (path.empty()) {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
                                       kApplication);
  }
  return std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
}

// Where QSettings keeps the user's file, found without opening it (opening reads it whole).
std::string CameraSettingsStore::filePath() const {
  if (!path.empty()) return path;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
         "/" + kOrganisation + "/" + kApplication + ".ini";
}

std::string CameraSettingsStore::key(const std::string& deviceName) {
  static const char* const hex = "0123456789ABCDEF";
  std::string escaped = kKeyPrefix;
  for (unsigned char c : deviceName) {
    if (isPlainKeyByte(c)) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += hex[c >> 4];
      escaped += hex[c & 0x0F];
    }
  }
  return escaped;
}

std::optional<std::string> CameraSettingsStore::read(const std::string& deviceName) const {
  return readText(key(deviceName), "the entry of '" + deviceName + "'");
}

bool CameraSettingsStore::write(const std::string& deviceName, const std::string& value) {
  return writeText(key(deviceName), value, "the entry of '" + deviceName + "'");
}

std::optional<std::string> CameraSettingsStore::readCameraChoice() const {
  return readText(kCameraChoiceKey, "the camera chosen");
}

bool CameraSettingsStore::writeCameraChoice(const std::string& id) {
  return writeText(kCameraChoiceKey, id, "the camera chosen");
}

std::optional<std::string> CameraSettingsStore::readScanRow() const {
  return readText(kScanRowKey, "the scan row");
}

bool CameraSettingsStore::writeScanRow(int row) {
  return writeText(kScanRowKey, std::to_string(row), "the scan row");
}

std::optional<std::string> CameraSettingsStore::readChoice(const std::string& name) const {
  return readText(name, name);
}

bool CameraSettingsStore::writeChoice(const std::string& name, const std::string& value) {
  return writeText(name, value, name);
}

std::optional<std::string> CameraSettingsStore::readText(const std::string& name,
                                                         const std::string& what) const {
  if (refusesFile()) return std::nullopt;
  std::unique_ptr<QSettings> settings = open();
  QVariant value = settings->value(QString::fromStdString(name));
  if (settings->status() != QSettings::NoError) {
    ofLog(OF_LOG_ERROR, "CameraSettingsStore: %s: cannot read: %s",
          settings->fileName().toStdString().c_str(), statusText(settings->status()));
    return std::nullopt;
  }
  // QSettings reads an unquoted "1,2" as a list and "@Invalid()" as no value at all: both
  // come back as the text they were written as, for the caller to judge and echo.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(',').toStdString();
  if (!value.isValid()) {
    if (!settings->contains(QString::fromStdString(name))) return std::nullopt;
    return std::string("@Invalid()");
  }
  if (!value.canConvert<QString>()) {
    ofLog(OF_LOG_ERROR, "CameraSettingsStore: %s: %s is not text",
          settings->fileName().toStdString().c_str(), what.c_str());
    return std::nullopt;
  }
  return value.toString().toStdString();
}

bool CameraSettingsStore::writeText(const std::string& name, const std::string& value,
                                    const std::string& what) {
  if (refusesFile()) return false;
  std::unique_ptr<QSettings> settings = open();
  settings->setValue(QString::fromStdString(name), QString::fromStdString(value));
  settings->sync();
  if (settings->status() != QSettings::NoError) {
    ofLog(OF_LOG_ERROR, "CameraSettingsStore: %s: cannot save %s: %s",
          settings->fileName().toStdString().c_str(), what.c_str(),
          statusText(settings->status()));
    return false;
  }
  return true;
}
