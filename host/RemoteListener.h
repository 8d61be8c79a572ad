#pragma once
#include <QTcpServer>

#include "RemoteConnectionGuard.h"

// The remote control's listening socket: it counts the connections open and refuses those
// over the limit, and puts a guard on each before the HTTP server takes it.
class RemoteListener : public QTcpServer {
  Q_OBJECT
public:
  explicit RemoteListener(const RemoteLimits& limits, QObject* parent = nullptr);
  // Connections open now.
  int connections() const { return open; }

protected:
  void incomingConnection(qintptr descriptor) override;

private:
  RemoteLimits limits;
  int open = 0;
};
