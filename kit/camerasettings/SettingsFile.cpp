#include "SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <mutex>
#include <set>

#include "AtomicFileWriter.h"
#include "base/FileModes.h"
#include "ofLog.h"

namespace {

const char* const kOrganisation = "marbel-rowdrift";
const char* const kApplication = "marbel-rowdrift";

const char* statusText(QSettings::Status status) {
  switch (status) {
    case QSettings::AccessError: return "access error";
    case QSettings::FormatError: return "format error";
    default: return "no error";
  }
}

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// QSettings makes a missing file and its folder under the umask of the moment, which a
// library may have set for its own files on another thread: new ones get the start's modes.
void giveNewModes(const std::string& file, bool fileExisted, bool folderExisted) {
  if (!folderExisted) FileModes::giveFolderMode(AtomicFileWriter::folderOf(file));
  if (fileExisted) return;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  FileModes::giveFileMode(fd);
  ::close(fd);
}

}  // namespace

SettingsFile::SettingsFile() = default;

SettingsFile::SettingsFile(std::string iniPath) : path(std::move(iniPath)) {}

// QSettings reads a file whole as it opens it, so the size is looked at first. The file is
// left as it is: a write would make QSettings read it, and replace the user's file with
// what it understood of it.
bool SettingsFile::refusesFile() const {
  const std::string file = filePath();
  struct stat info;
  if (::stat(file.c_str(), &info) != 0 || info.st_size <= kMaxFileBytes) return false;
  // Stores are made afresh for every read and write; the warning is said once a run. Never
  // destroyed: the exit handler, which runs after static objects are gone, may store.
  static std::mutex* const reportedMutex = new std::mutex;
  static std::set<std::string>* const reported = new std::set<std::string>;
  std::lock_guard<std::mutex> lock(*reportedMutex);
  if (reported->insert(file).second) {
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
void SettingsFile::prepareForStoresAtExit() {
  QSettings(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
            QStringLiteral("%1-unused").arg(kApplication));
}

std::unique_ptr<QSettings> SettingsFile::open() const {
  if (path.empty()) {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
                                       kApplication);
  }
  return std::make_unique<QSettings>(QString::fromStdString(path), QSettings::IniFormat);
}

// Where QSettings keeps the user's file, found without opening it (opening reads it whole).
std::string SettingsFile::filePath() const {
  if (!path.empty()) return path;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
         "/" + kOrganisation + "/" + kApplication + ".ini";
}

std::optional<std::string> SettingsFile::read(const std::string& key,
                                              const std::string& what) const {
  if (refusesFile()) return std::nullopt;
  std::unique_ptr<QSettings> settings = open();
  QVariant value = settings->value(QString::fromStdString(key));
  if (settings->status() != QSettings::NoError) {
    ofLog(OF_LOG_ERROR, "CameraSettingsStore: %s: cannot read: %s",
          settings->fileName().toStdString().c_str(), statusText(settings->status()));
    return std::nullopt;
  }
  // QSettings reads an unquoted "1,2" as a list and "@Invalid()" as no value at all: both
  // come back as the text they were written as, for the caller to judge and echo.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(',').toStdString();
  if (!value.isValid()) {
    if (!settings->contains(QString::fromStdString(key))) return std::nullopt;
    return std::string("@Invalid()");
  }
  if (!value.canConvert<QString>()) {
    ofLog(OF_LOG_ERROR, "CameraSettingsStore: %s: %s is not text",
          settings->fileName().toStdString().c_str(), what.c_str());
    return std::nullopt;
  }
  return value.toString().toStdString();
}

bool SettingsFile::write(const std::string& key, const std::string& value,
                         const std::string& what) {
  if (refusesFile()) return false;
  const std::string file = filePath();
  const bool fileExisted = exists(file);
  const bool folderExisted = exists(AtomicFileWriter::folderOf(file));
  std::unique_ptr<QSettings> settings = open();
  settings->setValue(QString::fromStdString(key), QString::fromStdString(value));
  settings->sync();
  if (settings->status() != QSettings::NoError) {
    ofLog(OF_LOG_ERROR, "CameraSettingsStore: %s: cannot save %s: %s",
          settings->fileName().toStdString().c_str(), what.c_str(), statusText(settings->status()));
    return false;
  }
  giveNewModes(file, fileExisted, folderExisted);
  return true;
}
