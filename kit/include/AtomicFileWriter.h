#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Puts new files in place whole or not at all, and never over an existing file.
class AtomicFileWriter {
public:
  // Writes all size bytes to fd, resuming after short writes and interruptions; false with errno
  // set.
  static bool writeAll(int fd, const unsigned char* data, size_t size);
  // Creates folder and any missing parents; false with errno set (ENOTDIR when a file is in the
  // way).
  static bool makeFolders(const std::string& folder);
  // Writes bytes as path or, when that name is taken, the first free numberedName of it;
  // the name used goes to writtenPath. False with errno set, leaving no file behind.
  static bool writeNewFile(const std::string& path, const std::vector<unsigned char>& bytes,
                           std::string& writtenPath);
  // As writeNewFile, with the content written by fill into the open temporary (fd); fill
  // returns false with errno set to give up.
  static bool writeNewFileWith(const std::string& path, const std::function<bool(int fd)>& fill,
                               std::string& writtenPath);
  // As writeNewFileWith, under the first free of nameFor(0), nameFor(1), ... (all in the
  // folder of nameFor(0)).
  static bool writeNewFileNamed(const std::function<std::string(int n)>& nameFor,
                                const std::function<bool(int fd)>& fill, std::string& writtenPath);
  // As writeNewFileWith, under path itself and no other name: when path exists, false with
  // errno EEXIST unless replace, which puts the new file in its place in one step.
  static bool writeFileAs(const std::string& path, bool replace,
                          const std::function<bool(int fd)>& fill);
  // Creates a new hidden temporary file in folder, opened with accessMode (O_WRONLY or
  // O_RDWR), named so that removeStaleTemporaries clears it once this process has ended.
  // Its descriptor, with its name in path; -1 with errno set (path empty).
  static int createTemporary(const std::string& folder, int accessMode, std::string& path);
  // Gives the temporary's file the name target unless target exists (errno EEXIST); the
  // temporary's own name is gone afterwards. False with errno set.
  static bool claimName(const std::string& temporary, const std::string& target);
  // The folder part of path ("." when it has none).
  static std::string folderOf(const std::string& path);
  // Removes the temporary files that writers of ended processes left in folder (a process
  // killed mid-write); those of running processes stay. Returns how many were removed.
  static int removeStaleTemporaries(const std::string& folder);
  // path with "-n" put before the extension of its last component, or, when the name ends
  // in "_<number>", with that number plus n ("snapshot_41.png" -> "snapshot_44.png" for 3);
  // n == 0 gives path itself.
  static std::string numberedName(const std::string& path, int n);
};
