#pragma once
#include <QJsonArray>
#include <QString>
#include <string>
#include <vector>

// The snapshots and long strips in the snapshot folder, as the remote control lists them:
// regular files only, under the names the program gives them, newest first. A download
// names one of these; a path is only ever made from the listing's own entries.
class RemoteFiles {
public:
  struct Entry {
    QString name;
    std::string path;
    qint64 bytes = 0;
    qint64 modifiedMs = 0;
  };
  // The files in folder, newest first, at most kMaxListed.
  static std::vector<Entry> list(const std::string& folder);
  // The entry listed under name; false when none is.
  static bool find(const std::string& folder, const QString& name, Entry& found);
  // The listing as JSON: [{"name", "bytes", "modified" (ms since 1970)}].
  static QJsonArray toJson(const std::vector<Entry>& entries);

  static constexpr size_t kMaxListed = 200;
};
