/*
 * Compares the links to PulseAudio's runtime folders before and after a connection attempt and
 * deletes the empty folders that appeared in between. note() stores each link's target;
 * removeNewEmptyFolders() scans the same places again and acts on the differences. Both scans read
 * HOME and XDG_CONFIG_HOME, so these must not change between the two calls, or older links would
 * look new.
 */
#include "PulseRuntimeLinks.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

const char kLinkSuffix[] = "-runtime";
const char kFolderPrefix[] = "pulse-";

std::string homeFolder() {
  // An unset or relative HOME falls back to the password database; with neither, the result is
  // empty and linkFolders() leaves out the home paths.
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* user = getpwuid(getuid());
  return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

// Where libpulse keeps the link: ~/.pulse when that is there, else its config folder.
std::vector<std::string> linkFolders() {
  const std::string home = homeFolder();
  std::vector<std::string> folders;
  if (!home.empty()) folders.push_back(home + "/.pulse");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] != '\0')
    folders.push_back(std::string(config) + "/pulse");
  else if (!home.empty())
    folders.push_back(home + "/.config/pulse");
  return folders;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string linkTarget(const std::string& link) {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long target silently, so a result that fills the buffer may be incomplete and
  // counts as no target.
  return n > 0 && static_cast<size_t>(n) < buffer.size() ? std::string(buffer.data(), n) : "";
}

// Every runtime link in the folders, with where it points.
std::map<std::string, std::string> runtimeLinks() {
  std::map<std::string, std::string> links;
  for (const std::string& folder : linkFolders()) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = readdir(dir)) {
      const std::string path = folder + "/" + entry->d_name;
      if (!endsWith(entry->d_name, kLinkSuffix)) continue;
      const std::string target = linkTarget(path);
      if (!target.empty()) links[path] = target;
    }
    closedir(dir);
  }
  return links;
}

// One of libpulse's own temporary runtime folders, and this user's.
bool isPulseRuntimeFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The leading slash guarantees that rfind found one, so slash + 1 is a valid start for the last
  // component.
  if (path.empty() || path[0] != '/' ||
      path.compare(slash + 1, sizeof(kFolderPrefix) - 1, kFolderPrefix) != 0) {
    return false;
  }
  // lstat does not follow links, so a symbolic link standing at the path is not taken for a
  // folder.
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid();
}

}  // namespace

PulseRuntimeLinks PulseRuntimeLinks::note() {
  PulseRuntimeLinks links;
  links.targets = runtimeLinks();
  return links;
}

void PulseRuntimeLinks::removeNewEmptyFolders() const {
  for (const auto& [link, target] : runtimeLinks()) {
    const auto before = targets.find(link);
    // A link that existed before but now points elsewhere counts as new.
    if (before != targets.end() && before->second == target) continue;
    // rmdir takes only an empty folder: one a server has put its socket in stays.
    if (isPulseRuntimeFolder(target) && rmdir(target.c_str()) == 0) unlink(link.c_str());
  }
}
