#include "EchoedText.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence starting at text[at], 0 when none starts there.
std::size_t validSequence(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// A line break, carriage return or escape in the text would end or rewrite the line it is
// echoed in, or forge another.
bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

std::string echoedText(const std::string& text, std::size_t keep) {
  std::string echoed;
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size() && characters < keep; ++characters) {
    const std::size_t length = validSequence(text, at);
    if (length == 0 || isControl(static_cast<unsigned char>(text[at]))) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at]));
      echoed += escaped;
      ++at;
    } else {
      echoed.append(text, at, length);
      at += length;
    }
  }
  if (at < text.size()) echoed += "\u2026 (" + std::to_string(text.size()) + " bytes)";
  return echoed;
}
