#pragma once
#include <string>

// A tmpfs mounted on a fresh folder while the object lives: a few megabytes, for runs that
// must meet a full disk, or any size (an empty one takes no memory). Mounting needs
// privileges: check mounted() and skip without.
class SmallFileSystem {
public:
  explicit SmallFileSystem(const std::string& size = "8m");
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return isMounted; }
  // Why mounting failed.
  const std::string& reason() const { return why; }
  const std::string& path() const { return folder; }
  // Fills the file system with a file named filler, leaving about leaveBytes free.
  bool fill(unsigned long long leaveBytes);
  // Removes the filler.
  void freeSpace();

private:
  std::string folder;
  std::string why;
  bool isMounted = false;
};
