#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QTcpSocket;

// HTTP responses as the remote control writes them, straight to the connection.
namespace RemoteHttpReply {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The reason phrase of status ("Not Found").
QByteArray reasonPhrase(int status);
// A whole response: status line, the headers every response has, extra, Content-Length and
// body. close: the connection ends once it is sent.
void send(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body,
          const Headers& extra = {}, bool close = false);
// A refusal: {"error": why} with status, one error line naming the peer, and the connection
// ended when close.
void refuse(QTcpSocket* socket, int status, const QString& why, bool close = false,
            const Headers& extra = {});
// The peer as the log names it: "127.0.0.1:50312".
QByteArray peerName(const QTcpSocket* socket);

}  // namespace RemoteHttpReply
