/*
 * Mounts a tmpfs on a new folder under /tmp and can use up its space with a filler file. The
 * constructor leaves the reason for a failure in why, and the destructor undoes only the steps
 * that succeeded.
 */
#include "SmallFileSystem.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

SmallFileSystem::SmallFileSystem(const std::string& size) {
  char pattern[] = "/tmp/mr-smallfs-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    why = std::string("mkdtemp: ") + std::strerror(errno);
    return;
  }
  folder = pattern;
  const std::string options = "size=" + size + ",mode=0777";
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why = std::string("mount tmpfs: ") + std::strerror(errno);
    return;
  }
  isMounted = true;
}

SmallFileSystem::~SmallFileSystem() {
  // A lazy unmount detaches the folder even while a file in it is still open, so that rmdir can
  // remove it.
  if (isMounted) ::umount2(folder.c_str(), MNT_DETACH);
  if (!folder.empty()) ::rmdir(folder.c_str());
}

bool SmallFileSystem::fill(unsigned long long leaveBytes) {
  struct statvfs fs;
  if (::statvfs(folder.c_str(), &fs) != 0) return false;
  // Blocks times block size: 2048 free blocks of 4096 bytes are 8 MiB, so a leaveBytes of 1 MiB
  // writes 7 MiB.
  const unsigned long long available = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  if (available <= leaveBytes) return true;
  unsigned long long left = available - leaveBytes;
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::vector<char> chunk(64 * 1024, 'x');
  while (left > 0) {
    const size_t n = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
    // A full disk may come sooner than computed; that ends the filling and still counts as
    // success.
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) break;
    left -= n;
  }
  ::close(fd);
  return true;
}

void SmallFileSystem::freeSpace() { ::unlink((folder + "/filler").c_str()); }
