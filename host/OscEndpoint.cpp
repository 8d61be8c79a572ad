/*
 * Turns the text of the --osc and --osc-allow options into addresses and back into text. Both
 * parsers share one strict reading of a dotted quad. Addresses stay in network order from there
 * on, while the port is kept in host order until the socket address is built.
 */
#include "OscEndpoint.h"

#include <arpa/inet.h>

#include "WholeNumber.h"

namespace {

// A dotted quad as inet_pton reads it (four decimal parts, no hex, no short forms).
bool readAddress(const std::string& text, in_addr& address) {
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

}  // namespace

bool OscEndpoint::parse(const std::string& text, std::string& error) {
  const size_t colon = text.rfind(':');
  const std::string host = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
  const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
  const std::optional<int> number = wholeNumber(portText);
  if (!readAddress(host, address) || !number || *number < 1 || *number > 65535) {
    error = "--osc takes [ADDRESS:]PORT, an IPv4 address and a port from 1 to 65535, not '" + text +
            "'";
    return false;
  }
  port = *number;
  return true;
}

bool OscEndpoint::isLoopback() const { return isLoopbackAddress(address); }

std::string OscEndpoint::text() const { return addressText(address) + ":" + std::to_string(port); }

sockaddr_in OscEndpoint::socketAddress() const {
  sockaddr_in socket{};
  socket.sin_family = AF_INET;
  socket.sin_addr = address;
  socket.sin_port = htons(static_cast<uint16_t>(port));
  return socket;
}

bool parseOscHosts(const std::string& text, std::vector<in_addr>& hosts, std::string& error) {
  hosts.clear();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    in_addr host{};
    // For the last item comma is npos, and the oversized count makes substr stop at the text's
    // end; an empty item, as after a trailing comma, is refused.
    if (!readAddress(text.substr(start, comma - start), host)) {
      error = "--osc-allow takes IPv4 addresses separated by commas, not '" + text + "'";
      return false;
    }
    hosts.push_back(host);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool isLoopbackAddress(in_addr address) { return (ntohl(address.s_addr) >> 24) == 127; }

std::string addressText(in_addr address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}
