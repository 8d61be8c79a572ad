#include "CameraSettingsCodec.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

constexpr char kPairSeparator = ';';
constexpr size_t kQuotedMax = 40;

// Stored text goes into log lines: keep it short and printable.
std::string quoted(const std::string& text) {
  std::string shown;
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
  int value = 0;
  if (!parseInt(pair.substr(equals + 1), value)) {
    reason = "not an integer value in " + quoted(pair);
    return kBadValue;
  }
  if (!values.emplace(name, value).second) {
    reason = "'" + name + "' given twice";
    return kRepeated;
  }
  return kOk;
}

bool CameraSettingsCodec::parseInt(const std::string& text, int& value) {
  size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
  if (digits == text.size()) return false;
  for (size_t i = digits; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  errno = 0;
  long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}
