#pragma once
#include <QByteArray>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// What one connection may send: the limits a bad network or a bad client meets.
struct RemoteLimits {
  // Connections open at once.
  int maxConnections = 32;
  // A request's line and headers.
  qint64 maxHeaderBytes = 8 * 1024;
  // A request's body (commands are small JSON objects).
  qint64 maxBodyBytes = 4 * 1024;
  // How long a connection may take to send a whole request, and stay open without one.
  int idleMs = 15000;
};

// Watches the bytes of one connection before the HTTP server reads them (it is connected
// first, and only peeks): a request line that is no HTTP, a head or a body over the
// limits, a body of unknown length, or a request that does not come whole in time gets
// its refusal and the connection ends. A connection that streams events is left open.
class RemoteConnectionGuard : public QObject {
  Q_OBJECT
public:
  RemoteConnectionGuard(QTcpSocket* socket, const RemoteLimits& limits);

  // The connection now streams a response of its own: the idle limit no longer holds.
  static void markStreaming(QTcpSocket* socket);

private:
  void look();
  // Takes bytes of the head; false once the connection was refused.
  bool takeHead(const char* data, qint64 size, qint64& used);
  bool checkHead();
  void refuse(int status, const QString& why);
  void timedOut();

  QTcpSocket* socket;
  RemoteLimits limits;
  QTimer deadline;
  // The head seen so far of the request being received; empty between requests.
  QByteArray head;
  qint64 bodyLeft = 0;
  bool refused = false;
};
