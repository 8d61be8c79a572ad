/*
 * Makes a socket of each accepted descriptor, then either refuses it or counts, guards and queues
 * it for the HTTP server.
 */
#include "RemoteListener.h"

#include <QTcpSocket>

#include "RemoteHttpReply.h"

RemoteListener::RemoteListener(const RemoteLimits& given, QObject* parent)
    : QTcpServer(parent), limits(given) {}

void RemoteListener::incomingConnection(qintptr descriptor) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  if (open >= limits.maxConnections) {
    RemoteHttpReply::refuse(socket, 503,
                            QStringLiteral("%1 connections are open already").arg(open), true);
    return;
  }
  ++open;
  // Counted down on destruction, not disconnection, so a socket awaiting deleteLater still takes a
  // place; refused ones were never counted.
  connect(socket, &QObject::destroyed, this, [this] { --open; });
  // Before the server connects its own reader: the guard sees the bytes first.
  new RemoteConnectionGuard(socket, limits);
  addPendingConnection(socket);
}
