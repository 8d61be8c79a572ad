#include "RemoteConnectionGuard.h"

#include <QRegularExpression>
#include <QTcpSocket>

#include "RemoteHttpReply.h"

namespace {

const char* const kStreaming = "remoteStreaming";

}  // namespace

RemoteConnectionGuard::RemoteConnectionGuard(QTcpSocket* watched, const RemoteLimits& given)
    : QObject(watched), socket(watched), limits(given) {
  deadline.setSingleShot(true);
  deadline.setInterval(limits.idleMs);
  connect(&deadline, &QTimer::timeout, this, &RemoteConnectionGuard::timedOut);
  connect(socket, &QTcpSocket::readyRead, this, &RemoteConnectionGuard::look);
  deadline.start();
}

void RemoteConnectionGuard::markStreaming(QTcpSocket* socket) {
  socket->setProperty(kStreaming, true);
}

// Looks at the bytes that came since the last look; the server reads them after.
void RemoteConnectionGuard::look() {
  if (refused) return;
  const QByteArray fresh = socket->peek(socket->bytesAvailable());
  qint64 at = 0;
  while (at < fresh.size() && !refused) {
    if (bodyLeft > 0) {
      const qint64 take = std::min(bodyLeft, fresh.size() - at);
      bodyLeft -= take;
      at += take;
      // A whole request came: the next one has its own time.
      if (bodyLeft == 0) deadline.start();
      continue;
    }
    qint64 used = 0;
    if (!takeHead(fresh.constData() + at, fresh.size() - at, used)) return;
    at += used;
  }
}

bool RemoteConnectionGuard::takeHead(const char* data, qint64 size, qint64& used) {
  const qint64 before = head.size();
  head.append(data, std::min<qint64>(size, limits.maxHeaderBytes + 4 - before));
  const qsizetype end = head.indexOf("\r\n\r\n", std::max<qint64>(0, before - 3));
  if (end < 0) {
    used = size;
    if (head.size() > limits.maxHeaderBytes) {
      refuse(431, QStringLiteral("the request's head is longer than %1 bytes")
                      .arg(limits.maxHeaderBytes));
      return false;
    }
    // The first line, once whole, must already read as a request.
    const qsizetype lineEnd = head.indexOf("\r\n");
    if (lineEnd < 0 && head.size() > 2048) {
      refuse(400, QStringLiteral("no request line"));
      return false;
    }
    return true;
  }
  used = end + 4 - before;
  head.truncate(end + 4);
  if (end + 4 > limits.maxHeaderBytes) {
    refuse(431,
           QStringLiteral("the request's head is longer than %1 bytes").arg(limits.maxHeaderBytes));
    return false;
  }
  if (!checkHead()) return false;
  head.clear();
  if (bodyLeft == 0) deadline.start();
  return true;
}

// The request line, and a body of a length given and within the limit.
bool RemoteConnectionGuard::checkHead() {
  static const QRegularExpression requestLine(
      QStringLiteral("^[A-Z]{1,16} /[\\x21-\\x7e]* HTTP/1\\.[01]\\r\\n"));
  if (!requestLine.match(QString::fromLatin1(head)).hasMatch()) {
    refuse(400, QStringLiteral("not an HTTP/1.1 request"));
    return false;
  }
  bodyLeft = 0;
  bool lengthSeen = false;
  for (const QByteArray& line : head.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "transfer-encoding") {
      refuse(411, QStringLiteral("a body must come with its Content-Length"));
      return false;
    }
    if (name != "content-length") continue;
    bool number = false;
    const qint64 length = value.toLongLong(&number);
    if (!number || length < 0 || (lengthSeen && length != bodyLeft)) {
      refuse(400, QStringLiteral("Content-Length is not one number"));
      return false;
    }
    lengthSeen = true;
    bodyLeft = length;
  }
  if (bodyLeft > limits.maxBodyBytes) {
    refuse(413, QStringLiteral("a body of %1 bytes is larger than %2")
                    .arg(bodyLeft)
                    .arg(limits.maxBodyBytes));
    return false;
  }
  return true;
}

// The server hears nothing more of this connection: it ends once the refusal is sent.
void RemoteConnectionGuard::refuse(int status, const QString& why) {
  refused = true;
  deadline.stop();
  QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
  socket->readAll();
  connect(socket, &QTcpSocket::readyRead, socket, [s = socket] { s->readAll(); });
  RemoteHttpReply::refuse(socket, status, why, true);
}

// A request begun and not finished in time is refused; an open connection with none waiting
// simply closes.
void RemoteConnectionGuard::timedOut() {
  if (refused || socket->property(kStreaming).toBool()) return;
  if (head.isEmpty() && bodyLeft == 0) {
    socket->disconnectFromHost();
    return;
  }
  refuse(408, QStringLiteral("the request did not come whole within %1 s").arg(limits.idleMs / 1000));
}
