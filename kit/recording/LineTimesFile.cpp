/*
 * Keeps one signed 64-bit time per line behind a fixed header, with fd as the state its calls
 * share. create() and createUnnamed() leave fd open just past the header, so append() carries on
 * from there; open() gives a read-only descriptor for read() and count(). Reads go through pread
 * and don't move the append position, so the two can alternate. All three openers overwrite fd, so
 * they expect an object that holds no file yet.
 */
#include "LineTimesFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AtomicFileWriter.h"

namespace {

const char kMagic[8] = {'M', 'R', 'T', 'I', 'M', 'E', '0', '1'};
const size_t kHeaderBytes = 32;
const size_t kTimeBytes = 8;
const char kLinePrefix[] = ".recording-";
const char kLineSuffix[] = ".rows";
const char kTimesPrefix[] = ".times-";
const char kTimesSuffix[] = ".bin";
const uint32_t kSidecarsFlag = 1;

// Shifting makes the bytes the same on any machine: 300 in 4 bytes is 2C 01 00 00.
void putNumber(unsigned char* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t numberAt(const unsigned char* at, int bytes) {
  uint64_t value = 0;
  // Widened before the shift: a plain byte would become an int, too narrow for the shifts of 32
  // and more that an 8-byte time needs.
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

}  // namespace

LineTimesFile::~LineTimesFile() {
  if (fd >= 0) ::close(fd);
}

// "a/.recording-12.rows" gives "a/.times-12.bin". A name without that prefix or suffix keeps what
// it has.
std::string LineTimesFile::pathFor(const std::string& lineFilePath) {
  const std::string folder = AtomicFileWriter::folderOf(lineFilePath);
  const size_t slash = lineFilePath.rfind('/');
  std::string stem = slash == std::string::npos ? lineFilePath : lineFilePath.substr(slash + 1);
  if (stem.rfind(kLinePrefix, 0) == 0) stem.erase(0, sizeof(kLinePrefix) - 1);
  const size_t suffix = sizeof(kLineSuffix) - 1;
  // Strictly longer, so a stem that is only ".rows" stays whole instead of becoming empty.
  if (stem.size() > suffix && stem.compare(stem.size() - suffix, suffix, kLineSuffix) == 0)
    stem.erase(stem.size() - suffix);
  return folder + "/" + kTimesPrefix + stem + kTimesSuffix;
}

// Bytes 24 to 31 stay zero. The offsets must match those in open().
bool LineTimesFile::writeHeader() {
  unsigned char header[kHeaderBytes] = {};
  std::memcpy(header, kMagic, sizeof(kMagic));
  putNumber(header + 8, static_cast<uint32_t>(held.rate.numerator), 4);
  putNumber(header + 12, static_cast<uint32_t>(held.rate.denominator), 4);
  putNumber(header + 16, static_cast<uint32_t>(held.linesPerFrame), 4);
  putNumber(header + 20, held.sidecars ? kSidecarsFlag : 0, 4);
  return AtomicFileWriter::writeAll(fd, header, sizeof(header));
}

// Headed under a temporary name first: a times file found under its name has its header.
bool LineTimesFile::create(const std::string& lineFilePath, const Basis& basis,
                           std::string& reason) {
  held = basis;
  std::string temporary;
  fd = AtomicFileWriter::createTemporary(AtomicFileWriter::folderOf(lineFilePath), O_RDWR,
                                         temporary);
  filePath = pathFor(lineFilePath);
  if (fd >= 0 && writeHeader() && AtomicFileWriter::claimName(temporary, filePath)) return true;
  // Taken before unlink and close, which may change errno.
  reason = std::strerror(errno);
  if (!temporary.empty()) ::unlink(temporary.c_str());
  if (fd >= 0) ::close(fd);
  fd = -1;
  return false;
}

// Once the name is unlinked, the open descriptor alone keeps the data. filePath isn't set here, so
// for a new object remove() just closes.
bool LineTimesFile::createUnnamed(const std::string& folder, const Basis& basis,
                                  std::string& reason) {
  held = basis;
  std::string temporary;
  fd = AtomicFileWriter::createTemporary(folder, O_RDWR, temporary);
  if (fd >= 0 && writeHeader() && ::unlink(temporary.c_str()) == 0) return true;
  reason = std::strerror(errno);
  if (!temporary.empty()) ::unlink(temporary.c_str());
  if (fd >= 0) ::close(fd);
  fd = -1;
  return false;
}

bool LineTimesFile::open(const std::string& lineFilePath) {
  filePath = pathFor(lineFilePath);
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from hanging on a FIFO,
  // which the S_ISREG check below then turns away.
  fd = ::open(filePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  unsigned char header[kHeaderBytes] = {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      ::pread(fd, header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header)) ||
      std::memcmp(header, kMagic, sizeof(kMagic)) != 0) {
    ::close(fd);
    fd = -1;
    return false;
  }
  held.rate.numerator = static_cast<int>(numberAt(header + 8, 4));
  held.rate.denominator = static_cast<int>(numberAt(header + 12, 4));
  held.linesPerFrame = static_cast<int>(numberAt(header + 16, 4));
  // Other flag bits are ignored.
  held.sidecars = (numberAt(header + 20, 4) & kSidecarsFlag) != 0;
  return true;
}

// A time of -1 is stored as eight FF bytes, which read() casts back to -1.
bool LineTimesFile::append(const long long* times, size_t count, std::string& reason) {
  std::vector<unsigned char> bytes(count * kTimeBytes);
  for (size_t i = 0; i < count; ++i)
    putNumber(bytes.data() + i * kTimeBytes, static_cast<uint64_t>(times[i]), kTimeBytes);
  if (AtomicFileWriter::writeAll(fd, bytes.data(), bytes.size())) return true;
  reason = std::strerror(errno);
  return false;
}

bool LineTimesFile::sync(std::string& reason) {
  if (::fdatasync(fd) == 0) return true;
  reason = std::strerror(errno);
  return false;
}

bool LineTimesFile::read(size_t first, size_t count, long long* to) const {
  std::vector<unsigned char> bytes(count * kTimeBytes);
  size_t done = 0;
  const off_t at = static_cast<off_t>(kHeaderBytes + first * kTimeBytes);
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  for (size_t i = 0; i < count; ++i)
    to[i] = static_cast<long long>(numberAt(bytes.data() + i * kTimeBytes, kTimeBytes));
  return true;
}

// Derived from the file's size, so a time cut off midway doesn't count: 61 bytes give (61 - 32) /
// 8 = 3. Zero also when no file is open.
size_t LineTimesFile::count() const {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return 0;
  const size_t size = static_cast<size_t>(info.st_size);
  return size <= kHeaderBytes ? 0 : (size - kHeaderBytes) / kTimeBytes;
}

void LineTimesFile::remove() {
  // A failed create() or open() leaves filePath set, perhaps to a file this object doesn't own;
  // the check on fd keeps that one from being deleted.
  if (fd >= 0 && !filePath.empty()) ::unlink(filePath.c_str());
  if (fd >= 0) ::close(fd);
  fd = -1;
}
