/*
 * Turns camera control values into one text of name=value pairs joined by ';' and back. decode()
 * cuts the text at each ';' and gives the pieces to decodePair(), which checks the name, the
 * number and repeats in that order. The first failure empties values, so a caller gets the whole
 * entry or nothing.
 */
#include "CameraSettingsCodec.h"

#include "WholeNumber.h"

namespace {

constexpr char kPairSeparator = ';';
constexpr size_t kQuotedMax = 40;

// Stored text goes into log lines: keep it short and printable.
std::string quoted(const std::string& text) {
  std::string shown;
  // Works byte by byte, so a two-byte UTF-8 letter shows as two '?'.
  for (unsigned char c : text.substr(0, kQuotedMax)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (text.size() > kQuotedMax) shown += "...";
  return "'" + shown + "'";
}

}  // namespace

bool CameraSettingsCodec::isValidName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::string CameraSettingsCodec::encode(const Values& values) {
  std::string text;
  for (const auto& [name, value] : values) {
    if (!text.empty()) text += kPairSeparator;
    text += name + "=" + std::to_string(value);
  }
  return text;
}

int CameraSettingsCodec::decode(const std::string& text, Values& values, std::string& reason) {
  values.clear();
  // Empty text is what encode() makes of no values, so it is a valid entry with nothing in it.
  if (text.empty()) return kOk;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(kPairSeparator, start);
    std::string pair =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    int code = decodePair(pair, values, reason);
    if (code != kOk) {
      values.clear();
      return code;
    }
    if (end == std::string::npos) return kOk;
    // After a closing ';' start equals the text's size and the next piece is empty, so "a=1;" ends
    // in kBadSyntax.
    start = end + 1;
  }
}

int CameraSettingsCodec::decodePair(const std::string& pair, Values& values, std::string& reason) {
  size_t equals = pair.find('=');
  if (equals == std::string::npos) {
    reason = pair.empty() ? "an empty pair" : "no '=' in " + quoted(pair);
    return kBadSyntax;
  }
  std::string name = pair.substr(0, equals);
  if (!isValidName(name)) {
    reason = "bad control name in " + quoted(pair);
    return kBadSyntax;
  }
  const std::optional<int> value = wholeNumber(pair.substr(equals + 1));
  if (!value) {
    reason = "not an integer value in " + quoted(pair);
    return kBadValue;
  }
  if (!values.emplace(name, *value).second) {
    reason = "'" + name + "' given twice";
    return kRepeated;
  }
  return kOk;
}
