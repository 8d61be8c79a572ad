#pragma once
#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>

#include "RemoteConnectionGuard.h"

class QHttpServerRequest;
class QTcpSocket;
class RemoteCommands;
class RemoteListener;
class StripPicture;

// The remote control over HTTP: the page at /, the status, the strip, the files and the
// commands under /api/, and the status pushed as server-sent events. Requests are read by
// Qt HttpServer on the main event loop; the listener in front counts connections, and a
// guard on each connection holds the sizes and the time. On an address other than
// loopback every request needs the token; cross-site requests are refused everywhere.
class RemoteHttpServer : public QAbstractHttpServer {
  Q_OBJECT
public:
  RemoteHttpServer(RemoteCommands& commands, StripPicture& strip, QObject* parent = nullptr);

  // Listens on address:port (port 0: any free one); false with the reason when it cannot.
  // token: what every request must carry, empty on a loopback address.
  bool start(const QHostAddress& address, quint16 port, const QByteArray& token,
             const RemoteLimits& limits, QString& reason);
  // The port listened on.
  quint16 port() const { return listenPort; }
  // Connections open now.
  int connections() const;

protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
  bool allowed(const QHttpServerRequest& request, QTcpSocket* socket);
  bool hostIsOurs(const QByteArray& host) const;
  void route(const QHttpServerRequest& request, QTcpSocket* socket);
  void servePage(QTcpSocket* socket);
  void serveStrip(QTcpSocket* socket);
  void serveFiles(QTcpSocket* socket);
  void serveFile(const QString& name, QTcpSocket* socket);
  void streamEvents(QTcpSocket* socket);
  void runCommand(const QString& command, const QHttpServerRequest& request, QTcpSocket* socket);

  RemoteCommands& commands;
  StripPicture& strip;
  RemoteListener* listener = nullptr;
  QHostAddress address;
  quint16 listenPort = 0;
  QByteArray token;
};
