/*
 * Reads the snapshot folder afresh on each call and turns what passes the name and file-type
 * checks into entries, sorted and cut to a limit. Finding a file searches that same listing, so a
 * file that was filtered out or cut off cannot be found by name either.
 */
#include "RemoteFiles.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

bool namedByTheProgram(const std::string& name) {
  static const QRegularExpression names(
      QStringLiteral("^(snapshot_[0-9]{1,12}|strip_[0-9]{1,12}_long(-[0-9]{1,6})?)\\.png$"));
  return names.match(QString::fromStdString(name)).hasMatch();
}

qint64 millisecondsOf(fs::file_time_type time) {
  // The file clock may have an epoch of its own, so the time is moved over by its distance from
  // now: a file written 5 s before the file clock's now gets the system clock's now minus 5 s.
  const auto system = std::chrono::time_point_cast<std::chrono::milliseconds>(
      time - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
  return system.time_since_epoch().count();
}

}  // namespace

std::vector<RemoteFiles::Entry> RemoteFiles::list(const std::string& folder) {
  std::vector<Entry> entries;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Not a link: it could lead out of the folder.
    if (!namedByTheProgram(name) || !it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    Entry entry;
    entry.name = QString::fromStdString(name);
    entry.path = it->path().string();
    entry.bytes = static_cast<qint64>(it->file_size(ec));
    entry.modifiedMs = millisecondsOf(it->last_write_time(ec));
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Equal times fall back to the name, so the order does not depend on how the directory is
    // read.
    return a.modifiedMs != b.modifiedMs ? a.modifiedMs > b.modifiedMs : a.name > b.name;
  });
  // Cut after sorting, so that the oldest drop out.
  if (entries.size() > kMaxListed) entries.resize(kMaxListed);
  return entries;
}

bool RemoteFiles::find(const std::string& folder, const QString& name, Entry& found) {
  for (const Entry& entry : list(folder)) {
    if (entry.name == name) {
      found = entry;
      return true;
    }
  }
  return false;
}

QJsonArray RemoteFiles::toJson(const std::vector<Entry>& entries) {
  QJsonArray files;
  for (const Entry& entry : entries) {
    files.append(QJsonObject{{QStringLiteral("name"), entry.name},
                             {QStringLiteral("bytes"), static_cast<double>(entry.bytes)},
                             {QStringLiteral("modified"), static_cast<double>(entry.modifiedMs)}});
  }
  return files;
}
