/*
 * Builds HTTP/1.1 responses by hand and writes them to the socket. A refusal is logged first and
 * then goes out through send() like a normal reply, so it carries the same fixed headers. Nothing
 * here waits: the writes land in the socket's buffer and the event loop delivers them.
 */
#include "RemoteHttpReply.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

#include "ofLog.h"

namespace RemoteHttpReply {

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

void send(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body,
          const Headers& extra, bool close) {
  // A reply can be ready after the client has gone; it is then dropped.
  if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) return;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  head += "Content-Type: " + type + "\r\n";
  // Counted in bytes, as the body is already encoded; on a connection that stays open this tells
  // the client where the body ends.
  head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  // Nothing of the remote control is kept by caches or shown inside other sites' pages.
  head += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
          "X-Frame-Options: DENY\r\nReferrer-Policy: no-referrer\r\n";
  for (const auto& [name, value] : extra) head += name + ": " + value + "\r\n";
  if (close) head += "Connection: close\r\n";
  head += "\r\n";
  socket->write(head);
  socket->write(body);
  // Closes only after the buffered bytes have gone out, so the client still gets the whole
  // response; abort() would discard them.
  if (close) socket->disconnectFromHost();
}

void refuse(QTcpSocket* socket, int status, const QString& why, bool close, const Headers& extra) {
  ofLog(OF_LOG_ERROR, "remote: %s: %d %s: %s", peerName(socket).constData(), status,
        reasonPhrase(status).constData(), why.toUtf8().constData());
  const QByteArray body =
      QJsonDocument(QJsonObject{{QStringLiteral("error"), why}}).toJson(QJsonDocument::Compact);
  send(socket, status, "application/json", body, extra, close);
}

QByteArray peerName(const QTcpSocket* socket) {
  if (socket == nullptr) return "?";
  const QHostAddress address = socket->peerAddress();
  // The brackets keep the address's own colons apart from the port's: "[::1]:50312".
  const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                           ? QStringLiteral("[%1]").arg(address.toString())
                           : address.toString();
  return (host + QLatin1Char(':') + QString::number(socket->peerPort())).toUtf8();
}

}  // namespace RemoteHttpReply
