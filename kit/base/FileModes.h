#pragma once
#include <sys/types.h>

#include <string>

// The permissions of every file and folder the program makes: what the umask it started
// with gives. Libraries set the process-wide umask for a moment around files of their own,
// on threads of their own, so a new file's mode is never left to the umask of the moment.
class FileModes {
public:
  // Keeps the process's umask as it is now; only while no other thread may change it (the
  // program's is kept as it loads, before any thread runs).
  static void noteUmask();
  // 0666 less the umask kept.
  static mode_t file();
  // 0777 less the umask kept.
  static mode_t folder();
  // Gives the file just made, open as fd, the file mode. A file system without modes of
  // its own (FAT) refuses, and its files stay as it makes them.
  static void giveFileMode(int fd);
  // Gives the folder just made at path the folder mode, never through a link; as above.
  static void giveFolderMode(const std::string& path);
};
