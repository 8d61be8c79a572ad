#include "ofUtils.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <QStandardPaths>
#include <QString>

#include "AtomicFileWriter.h"
#include "ofLog.h"

namespace {

// Text the data root starts as, before ofSetDataPathRoot runs.
const char* const kDefaultDataRoot = "data/";
// Size of the buffer that must hold the executable's path.
const size_t kExecutablePathBufferSize = 1024;

// The data root and the elapsed-time origin: the kit's free functions set them once at
// start and read them everywhere, with no object to hold them.
std::string dataPathRoot = kDefaultDataRoot;
bool dataPathRootKnown = true;
unsigned int elapsedStartMillis = 0;

unsigned int wallClockMillis() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<unsigned int>(now.tv_sec) * 1000u +
         static_cast<unsigned int>(now.tv_usec) / 1000u;
}

// Reads the link to the executable; returns false with the size needed when the buffer is
// too small, and false with readError set when the link cannot be read.
bool readExecutablePath(const std::string& link, std::string& path, size_t& needed,
                        int& readError) {
  std::vector<char> buffer(kExecutablePathBufferSize);
  readError = 0;
  for (;;) {
    ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
      readError = errno;
      path.clear();
      return false;
    }
    if (static_cast<size_t>(n) < buffer.size()) {
      path.assign(buffer.data(), static_cast<size_t>(n));
      needed = static_cast<size_t>(n) + 1;
      return needed <= kExecutablePathBufferSize;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

unsigned int ofGetSystemTime() { return wallClockMillis(); }

float ofGetElapsedTimef() {
  return static_cast<float>(wallClockMillis() - elapsedStartMillis) / 1000.0f;
}

void ofResetElapsedTimeCounter() { elapsedStartMillis = wallClockMillis(); }

void ofSeedRandom() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  srand(static_cast<unsigned int>(now.tv_sec ^ now.tv_usec ^ getpid()));
}

std::string ofExecutableFolder(const std::string& executablePath) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : executablePath) {
    if (c == '/') {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(piece);
  std::string folder = "/";
  for (size_t i = 0; i + 1 < pieces.size(); ++i) folder += pieces[i] + "/";
  return folder;
}

void ofSetDataPathRoot(std::string root) { ofSetDataPathRootFrom("/proc/self/exe", root); }

std::string ofGetExecutableFolder() {
  std::string executable;
  size_t needed = 0;
  int readError = 0;
  readExecutablePath("/proc/self/exe", executable, needed, readError);
  return readError != 0 ? std::string() : ofExecutableFolder(executable);
}

void ofSetDataPathRootFrom(const std::string& linkPath, std::string root) {
  std::string executable;
  size_t needed = 0;
  int readError = 0;
  dataPathRootKnown = true;
  if (!readExecutablePath(linkPath, executable, needed, readError)) {
    if (readError != 0) {
      // Without it no folder is known; a guess such as /data would put snapshots elsewhere.
      ofLog(OF_LOG_ERROR,
            "ofSetDataPathRoot: cannot read the executable's path from %s: %s; no snapshot "
            "will be written",
            linkPath.c_str(), std::strerror(readError));
      dataPathRootKnown = false;
      dataPathRoot = root;
      return;
    }
    ofLog(OF_LOG_FATAL_ERROR, "buffer too small; need size %u\n", static_cast<unsigned>(needed));
    dataPathRoot = root;
    return;
  }
  std::string folder = ofExecutableFolder(executable);
  if (chdir(folder.c_str()) != 0) {
    // The data root below is absolute, so it holds wherever the working directory is.
  }
  dataPathRoot = folder + root;
}

std::string ofGetDataPathRoot() { return dataPathRoot; }

namespace {

std::string withoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// A folder is usable when it exists and a file can be made in it; reason says why not.
bool folderIsWritable(const std::string& folder, std::string& reason) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0 || access(folder.c_str(), W_OK | X_OK) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) return true;
  reason = std::strerror(ENOTDIR);
  return false;
}

// As folderIsWritable, making the folder when it is missing.
bool folderIsMadeWritable(const std::string& folder, std::string& reason) {
  if (AtomicFileWriter::makeFolders(folder)) return folderIsWritable(folder, reason);
  reason = std::strerror(errno);
  return false;
}

}  // namespace

std::string ofUserPicturesFolder() {
  const char* pictures = std::getenv("XDG_PICTURES_DIR");
  if (pictures != nullptr && pictures[0] == '/') return withoutTrailingSlash(pictures);
  // The desktop's own setting (user-dirs.dirs in the config folder), which names the folder
  // in the user's language; Qt falls back to $HOME/Pictures itself.
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (desktop.startsWith('/')) return withoutTrailingSlash(desktop.toStdString());
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && home[0] != '\0' ? home : "") + "/Pictures";
}

std::string ofUseWritableDataFolder(const std::string& picturesFolder,
                                    const std::string& appFolderName) {
  if (!dataPathRootKnown) return "";
  const std::string dataFolder = withoutTrailingSlash(ofToDataPath(""));
  std::string dataReason;
  // Found, never made: one made beside an installed program (/usr/bin) would outlive
  // the package.
  if (folderIsWritable(dataFolder, dataReason)) return dataFolder;
  const std::string fallback = withoutTrailingSlash(picturesFolder) + "/" + appFolderName;
  dataPathRoot = fallback + "/";
  std::string fallbackReason;
  if (folderIsMadeWritable(fallback, fallbackReason)) return fallback;
  // Snapshots are still tried there, and each failure says so.
  ofLog(OF_LOG_ERROR, "data folder: nowhere to write snapshots: %s: %s; %s: %s", dataFolder.c_str(),
        dataReason.c_str(), fallback.c_str(), fallbackReason.c_str());
  return "";
}

bool ofDataPathRootIsKnown() { return dataPathRootKnown; }

// Normalised: a root given relative to another folder may climb through "..".
std::string ofDataFolder() {
  return std::filesystem::path(AtomicFileWriter::folderOf(ofToDataPath("x")))
      .lexically_normal()
      .string();
}

std::string ofToDataPath(std::string path) {
  if (!path.empty()) {
    if (path[0] == '/') return path;
    if (path.size() > 1 && path[1] == ':') return path;
    if (path.compare(0, dataPathRoot.size(), dataPathRoot) == 0) return path;
  }
  return dataPathRoot + path;
}
