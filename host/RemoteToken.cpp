/*
 * Keeps the shared secret of the remote control in a file. load() takes the kept token when it is
 * well formed and closed to group and others; otherwise it makes a new one and must store it
 * before handing it out. matches() compares what a client sent with the token.
 */
#include "RemoteToken.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "AtomicFileWriter.h"

namespace {

bool wellFormed(const QByteArray& token) {
  if (token.size() != RemoteToken::kLength) return false;
  for (char c : token) {
    const bool base64url = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!base64url) return false;
  }
  return true;
}

QByteArray freshToken() {
  quint32 words[8];
  // 32 random bytes from the system's generator become 43 base64url characters, which fit in a
  // link without escaping; wellFormed() accepts just this alphabet.
  QRandomGenerator::system()->fillRange(words);
  return QByteArray(reinterpret_cast<const char*>(words), sizeof words)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The token in a new file of mode 0600 under path, put in place whole or not at all.
bool store(const std::string& path, const QByteArray& token, std::string& reason) {
  const std::string folder = AtomicFileWriter::folderOf(path);
  if (!AtomicFileWriter::makeFolders(folder)) {
    reason = folder + ": " + std::strerror(errno);
    return false;
  }
  std::string temporary;
  const int fd = AtomicFileWriter::createTemporary(folder, O_WRONLY, temporary);
  if (fd < 0) {
    reason = folder + ": " + std::strerror(errno);
    return false;
  }
  const QByteArray line = token + '\n';
  // The mode is set before the secret is written, and fsync comes last so that the data is on disk
  // before the file takes its name. The first failure skips the rest.
  const bool written =
      ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
      AtomicFileWriter::writeAll(fd, reinterpret_cast<const unsigned char*>(line.constData()),
                                 static_cast<size_t>(line.size())) &&
      ::fsync(fd) == 0;
  // Saved now, as close and unlink may overwrite errno.
  const int writeError = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temporary.c_str());
    reason = path + ": " + std::strerror(writeError);
    return false;
  }
  ::unlink(path.c_str());
  if (!AtomicFileWriter::claimName(temporary, path)) {
    reason = path + ": " + std::strerror(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string RemoteToken::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() +
         "/marbel-rowdrift/remote-token";
}

bool RemoteToken::load(const std::string& path, QByteArray& token, std::string& reason) {
  QFile file(QString::fromStdString(path));
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray kept = file.read(256).trimmed();
    // A token others could read is no secret any more: a new one replaces it.
    const bool private_ = (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                 QFileDevice::WriteGroup | QFileDevice::WriteOther)) == 0;
    if (wellFormed(kept) && private_) {
      token = kept;
      return true;
    }
  }
  // Reached when the file is missing, unreadable, malformed or open to others; links with the old
  // token stop working.
  const QByteArray fresh = freshToken();
  if (!store(path, fresh, reason)) return false;
  // Set only once stored, so a failed load leaves the caller's token as it was.
  token = fresh;
  return true;
}

bool RemoteToken::matches(const QByteArray& given, const QByteArray& token) {
  // Every byte of the longer is looked at, whatever the lengths.
  const qsizetype length = std::max(given.size(), token.size());
  // Lengths count on their own, because a missing byte is read as 0 and would equal a real zero
  // byte.
  unsigned char differ = given.size() == token.size() ? 0 : 1;
  for (qsizetype i = 0; i < length; ++i) {
    const unsigned char a = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    const unsigned char b = i < token.size() ? static_cast<unsigned char>(token[i]) : 0;
    // Differences gather without an early exit, so the time taken does not tell how many leading
    // bytes were right.
    differ |= static_cast<unsigned char>(a ^ b);
  }
  // An empty token matches nothing, not even an empty guess.
  return differ == 0 && !token.isEmpty();
}
