#pragma once
#include <QJsonObject>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "OscEndpoint.h"
#include "OscMessage.h"
#include "OscServer.h"
#include "RemoteCommands.h"

// The remote control's commands over OSC: one address a command, /rowdrift/<command> with
// typed arguments (README, "OSC"). Each command is answered to its sender with the state
// after it, as /rowdrift/status answers: one bundle of /rowdrift/status/... messages; a
// snapshot with /rowdrift/snapshot and the file's name once it is written; a refused or
// failed one with /rowdrift/error, and one log line for a refusal.
class OscRemote : public QObject {
  Q_OBJECT
public:
  // Takes commands for the commands given, from the server's allowed senders.
  OscRemote(const OscEndpoint& endpoint, std::vector<in_addr> allowed, RemoteCommands& commands,
            QObject* parent = nullptr);
  // Starts listening; false with the system's reason.
  bool listen(std::string& reason);

  // The state as OSC messages: each value of the status under /rowdrift/status/ and its keys
  // (/rowdrift/status/slit/width i 4), a switch as i 0 or 1.
  static std::vector<OscMessage> stateMessages(const QJsonObject& status);

private:
  void take(const OscServer::Peer& from, const OscMessage& message);
  bool runSwitch(const OscServer::Peer& from, const OscMessage& message, const std::string& name);
  void answer(const OscServer::Peer& to, const OscMessage& message, const RemoteReply& reply);
  void refuse(const OscServer::Peer& from, const OscMessage& message, const std::string& reason);

  RemoteCommands& commands;
  OscServer server;
};

// --osc: the OSC server under parent, over commands; a server that cannot listen says why in
// one line, and the program goes on without it.
void startOscRemote(const OscEndpoint& endpoint, const std::vector<in_addr>& allowed,
                    RemoteCommands& commands, QObject* parent);
