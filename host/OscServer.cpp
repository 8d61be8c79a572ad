/*
 * Owns the UDP socket: it filters incoming datagrams, hands the decoded ones to the handler and
 * sends answers from the same socket. The event loop wakes readDatagrams, which checks host, then
 * length, then rate, before take decodes. Refusals go through one counter, which bounds the log
 * lines. listen must succeed before reply can send.
 */
#include "OscServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ofLog.h"

namespace {

// Datagrams read at one wake-up before the event loop runs again: a flood cannot hold it.
const int kDatagramsPerWake = 64;
// Refusal lines said in one second; the rest are counted and said in one line after it.
const int kRefusalLinesPerSecond = 20;
// Hosts whose reply port is kept; the oldest set goes first.
const size_t kReplyPortsKept = 16;
const std::chrono::seconds kSecond{1};

}  // namespace

OscServer::OscServer(const OscEndpoint& endpoint, std::vector<in_addr> allowed, Admit admit,
                     Handler handler, QObject* parent)
    : QObject(parent),
      endpoint(endpoint),
      allowedHosts(std::move(allowed)),
      admit(std::move(admit)),
      handler(std::move(handler)) {}

// The notifier has no parent and watches fd, so it is deleted here, before the descriptor is
// closed.
OscServer::~OscServer() {
  delete notifier;
  if (fd >= 0) ::close(fd);
}

bool OscServer::listen(std::string& reason) {
  fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const sockaddr_in address = endpoint.socketAddress();
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Read before close, which may change errno.
    reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    fd = -1;
    return false;
  }
  notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  connect(notifier, &QSocketNotifier::activated, this, &OscServer::readDatagrams);
  return true;
}

void OscServer::readDatagrams() {
  unsigned char data[kLongestDatagram];
  for (int i = 0; i < kDatagramsPerWake; ++i) {
    Peer from{};
    socklen_t fromSize = sizeof from;
    // MSG_TRUNC: the datagram's whole length, however much of it fits.
    const ssize_t size =
        ::recvfrom(fd, data, sizeof data, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromSize);
    // Ends the loop also when the queue is empty, as the socket does not block. What is left after
    // a full round wakes the notifier again.
    if (size < 0) return;
    if (from.sin_family != AF_INET) continue;
    // The host is checked before admit, so datagrams from other hosts never count against the
    // limiter. The refusals in this loop are only logged: no answer is sent.
    if (!allowed(from)) {
      refuse(from, "a datagram", "not a host commands are taken from");
    } else if (static_cast<size_t>(size) > sizeof data) {
      refuse(from, "a datagram of " + std::to_string(size) + " bytes",
             "longer than " + std::to_string(kLongestDatagram));
    } else if (!admit(from)) {
      refuse(from, "a datagram", "more commands a second than the remote control takes");
    } else {
      take(from, data, static_cast<size_t>(size));
    }
  }
}

// Decoded only now: the sender is allowed and admitted.
void OscServer::take(const Peer& from, const unsigned char* data, size_t size) {
  OscMessage message;
  std::string reason;
  if (!OscMessage::decode(data, size, message, reason)) {
    refuse(from, "a datagram of " + std::to_string(size) + " bytes", reason);
    return;
  }
  handler(from, message);
}

// On a loopback endpoint the list is ignored; on another, an empty list lets no host in.
bool OscServer::allowed(const Peer& from) const {
  if (endpoint.isLoopback()) return isLoopbackAddress(from.sin_addr);
  for (const in_addr& host : allowedHosts)
    if (host.s_addr == from.sin_addr.s_addr) return true;
  return false;
}

void OscServer::reply(const Peer& to, const std::vector<OscMessage>& messages) {
  Peer target = to;
  for (const auto& [host, port] : replyPorts)
    if (host == to.sin_addr.s_addr) target.sin_port = port;
  // Port 0 can come from the sender itself, and nothing can be sent to it.
  if (target.sin_port == 0) return;
  const std::vector<unsigned char> bytes = OscMessage::encodeBundle(messages);
  // Non-blocking: an answer that cannot leave now is lost, as UDP may lose it anyway.
  if (::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
    ofLog(OF_LOG_ERROR, "osc: %s: cannot answer: %s", peerText(target).c_str(),
          std::strerror(errno));
  }
}

void OscServer::setReplyPort(const Peer& host, int port) {
  const auto same = [&host](const std::pair<uint32_t, uint16_t>& kept) {
    return kept.first == host.sin_addr.s_addr;
  };
  // Removing the old entry and appending the new one keeps the list in the order set, so the front
  // is the oldest, and a host has one entry at most.
  replyPorts.erase(std::remove_if(replyPorts.begin(), replyPorts.end(), same), replyPorts.end());
  if (port == 0) return;
  if (replyPorts.size() >= kReplyPortsKept) replyPorts.erase(replyPorts.begin());
  // Kept in network order, as reply copies it straight into sin_port.
  replyPorts.emplace_back(host.sin_addr.s_addr, htons(static_cast<uint16_t>(port)));
}

void OscServer::refuse(const Peer& from, const std::string& what, const std::string& reason) {
  const auto now = std::chrono::steady_clock::now();
  if (now - refusalStart >= kSecond) {
    // Said before the count restarts, since the lines held back belong to the second now over.
    sayRefusalsNotShown();
    refusalStart = now;
    refusalsSaid = 0;
  }
  // Of 25 refusals in one second 20 get lines and 5 are counted; only the first of the 5 starts
  // the timer.
  if (refusalsSaid >= kRefusalLinesPerSecond) {
    // Said once the second is over, even when nothing more comes.
    if (refusalsNotShown++ == 0)
      QTimer::singleShot(kSecond, this, [this] { sayRefusalsNotShown(); });
    return;
  }
  ++refusalsSaid;
  ofLog(OF_LOG_ERROR, "osc: %s: %s: %s", peerText(from).c_str(), what.c_str(), reason.c_str());
}

void OscServer::sayRefusalsNotShown() {
  // The timer and the next refusal can both get here; whichever is first clears the count, and the
  // other says nothing.
  if (refusalsNotShown == 0) return;
  ofLog(OF_LOG_ERROR, "osc: %s: %ld more messages refused, not said one by one (over %d a second)",
        endpoint.text().c_str(), refusalsNotShown, kRefusalLinesPerSecond);
  refusalsNotShown = 0;
}

std::string OscServer::peerText(const Peer& peer) {
  return addressText(peer.sin_addr) + ":" + std::to_string(ntohs(peer.sin_port));
}
