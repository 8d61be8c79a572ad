#pragma once
#include <netinet/in.h>

#include <string>
#include <vector>

// An IPv4 address and a UDP port the OSC server listens on, as --osc gives them
// ("[ADDRESS:]PORT", 127.0.0.1 when only the port is given), and the hosts --osc-allow names.
// Only numeric addresses: nothing is looked up.
class OscEndpoint {
public:
  // Reads "[ADDRESS:]PORT"; false with the reason in error when it is no such text.
  bool parse(const std::string& text, std::string& error);
  // Whether the address is a loopback one (127.0.0.0/8), which only this machine reaches.
  bool isLoopback() const;
  // "ADDRESS:PORT".
  std::string text() const;
  // The socket address to bind.
  sockaddr_in socketAddress() const;

  in_addr address{};
  int port = 0;
};

// Reads "HOST[,HOST...]" of numeric IPv4 addresses; false with the reason in error.
bool parseOscHosts(const std::string& text, std::vector<in_addr>& hosts, std::string& error);
// Whether an IPv4 address (network order) is a loopback one.
bool isLoopbackAddress(in_addr address);
// "a.b.c.d".
std::string addressText(in_addr address);
