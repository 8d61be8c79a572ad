#pragma once
#include <netinet/in.h>

#include <QObject>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "OscEndpoint.h"
#include "OscMessage.h"

class QSocketNotifier;

// The OSC server: a UDP socket of its own on the main event loop (a QSocketNotifier, no
// thread), so that every command runs between ticks as the control panel's do. liblo reads
// and writes the messages; the socket is ours because liblo's server binds every address.
// A datagram is taken only from a host allowed to send (this machine on a loopback address,
// the hosts given otherwise), short, and within the commands a second admit allows; any
// other is refused with one log line and no effect, and is not even decoded.
class OscServer : public QObject {
  Q_OBJECT
public:
  using Peer = sockaddr_in;
  // Receives each message taken; it answers through reply().
  using Handler = std::function<void(const Peer& from, const OscMessage& message)>;
  // Whether one more datagram from an allowed sender is taken now (the commands a second).
  using Admit = std::function<bool(const Peer& from)>;

  // The longest datagram taken: commands are short.
  static constexpr size_t kLongestDatagram = 1024;

  // A server for endpoint that takes messages from allowed (unused on a loopback address)
  // as far as admit lets it, and hands them to handler.
  OscServer(const OscEndpoint& endpoint, std::vector<in_addr> allowed, Admit admit, Handler handler,
            QObject* parent = nullptr);
  // Closes the socket.
  ~OscServer() override;
  OscServer(const OscServer&) = delete;
  OscServer& operator=(const OscServer&) = delete;

  // Binds the socket and starts taking messages; false with the system's reason.
  bool listen(std::string& reason);
  // Sends the messages to peer as one datagram, to the port set for its host if one was.
  void reply(const Peer& to, const std::vector<OscMessage>& messages);
  // Answers to host go to port from now on; 0: to the port each message comes from.
  void setReplyPort(const Peer& host, int port);
  // One log line saying why a message from peer had no effect.
  void refuse(const Peer& from, const std::string& what, const std::string& reason);
  // "a.b.c.d:port".
  static std::string peerText(const Peer& peer);

private:
  void readDatagrams();
  void take(const Peer& from, const unsigned char* data, size_t size);
  bool allowed(const Peer& from) const;
  void sayRefusalsNotShown();

  OscEndpoint endpoint;
  std::vector<in_addr> allowedHosts;
  Admit admit;
  Handler handler;
  int fd = -1;
  QSocketNotifier* notifier = nullptr;
  // Reply ports by host address (both in network order), a few at most, oldest first.
  std::vector<std::pair<uint32_t, uint16_t>> replyPorts;
  // Refusal lines said in the second that began at refusalStart, and those left unsaid.
  std::chrono::steady_clock::time_point refusalStart;
  int refusalsSaid = 0;
  long refusalsNotShown = 0;
};
