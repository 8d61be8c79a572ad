#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// One OSC message as the remote control reads and writes it: an address, its type tags
// (without the leading ',') and the arguments. liblo encodes and decodes the bytes.
class OscMessage {
public:
  // An argument: i, h, f, d, s or S, T or F (bool); monostate stands for any other type.
  using Value = std::variant<std::monostate, int32_t, int64_t, float, double, bool, std::string>;

  OscMessage() = default;
  OscMessage(std::string address, std::vector<Value> arguments);

  // Reads one message from a datagram; false with the reason when it holds none.
  static bool decode(const void* data, size_t size, OscMessage& message, std::string& reason);
  // The messages as one datagram: an OSC bundle to be carried out at once.
  static std::vector<unsigned char> encodeBundle(const std::vector<OscMessage>& messages);
  // The message and its arguments as oscdump shows them: "/a/b ,is 1 "x"".
  std::string text() const;

  std::string address;
  std::string types;
  std::vector<Value> arguments;
};
