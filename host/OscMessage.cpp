#include "OscMessage.h"

#include <lo/lo.h>

#include <cstring>
#include <memory>

namespace {

// A liblo message or bundle, freed with it.
struct MessageFree {
  void operator()(lo_message message) const { lo_message_free(message); }
};
struct BundleFree {
  void operator()(lo_bundle bundle) const { lo_bundle_free_recursive(bundle); }
};
using MessageHandle = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageFree>;
using BundleHandle = std::unique_ptr<std::remove_pointer_t<lo_bundle>, BundleFree>;

// The type tag of a value, and the value added to message.
char typeOf(const OscMessage::Value& value) {
  static const char kTags[] = {'N', 'i', 'h', 'f', 'd', 'T', 's'};
  if (const bool* flag = std::get_if<bool>(&value)) return *flag ? 'T' : 'F';
  return kTags[value.index()];
}

void add(lo_message message, const OscMessage::Value& value) {
  if (auto* i = std::get_if<int32_t>(&value)) lo_message_add_int32(message, *i);
  if (auto* h = std::get_if<int64_t>(&value)) lo_message_add_int64(message, *h);
  if (auto* f = std::get_if<float>(&value)) lo_message_add_float(message, *f);
  if (auto* d = std::get_if<double>(&value)) lo_message_add_double(message, *d);
  if (auto* b = std::get_if<bool>(&value))
    *b ? lo_message_add_true(message) : lo_message_add_false(message);
  if (auto* s = std::get_if<std::string>(&value)) lo_message_add_string(message, s->c_str());
  if (std::holds_alternative<std::monostate>(value)) lo_message_add_nil(message);
}

// An argument read out of liblo's buffer, where it is aligned to 4 bytes only: copied.
template <class T>
T copied(const lo_arg* arg) {
  T value;
  std::memcpy(&value, arg, sizeof value);
  return value;
}

OscMessage::Value valueOf(char type, const lo_arg* arg) {
  switch (type) {
    case LO_INT32: return copied<int32_t>(arg);
    case LO_INT64: return copied<int64_t>(arg);
    case LO_FLOAT: return copied<float>(arg);
    case LO_DOUBLE: return copied<double>(arg);
    case LO_STRING:
    case LO_SYMBOL: return std::string(reinterpret_cast<const char*>(arg));
    case LO_TRUE: return true;
    case LO_FALSE: return false;
    default: return std::monostate{};
  }
}

// Printable text of a string argument: quoted, anything outside printable ASCII as \xNN.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out + "\"";
}

std::string valueText(const OscMessage::Value& value) {
  if (auto* i = std::get_if<int32_t>(&value)) return std::to_string(*i);
  if (auto* h = std::get_if<int64_t>(&value)) return std::to_string(*h);
  if (auto* f = std::get_if<float>(&value)) return std::to_string(*f);
  if (auto* d = std::get_if<double>(&value)) return std::to_string(*d);
  if (auto* s = std::get_if<std::string>(&value)) return quoted(*s);
  if (std::holds_alternative<bool>(value)) return "";
  return "-";
}

}  // namespace

OscMessage::OscMessage(std::string address, std::vector<Value> values)
    : address(std::move(address)), arguments(std::move(values)) {
  for (const Value& value : arguments) types += typeOf(value);
}

bool OscMessage::decode(const void* data, size_t size, OscMessage& message, std::string& reason) {
  if (size >= 8 && std::memcmp(data, "#bundle", 8) == 0) {
    reason = "an OSC bundle; send its messages one by one";
    return false;
  }
  int result = 0;
  // liblo reads the bytes in place and takes no hold of them.
  MessageHandle decoded(lo_message_deserialise(const_cast<void*>(data), size, &result));
  if (!decoded) {
    reason = "not an OSC message (liblo error " + std::to_string(result) + ")";
    return false;
  }
  // A decoded message begins with its address, a string ended within the datagram.
  message.address =
      std::string(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), size));
  const char* types = lo_message_get_types(decoded.get());
  message.types = types != nullptr ? types : "";
  message.arguments.clear();
  lo_arg** argv = lo_message_get_argv(decoded.get());
  for (size_t i = 0; i < message.types.size(); ++i)
    message.arguments.push_back(valueOf(message.types[i], argv[i]));
  return true;
}

std::vector<unsigned char> OscMessage::encodeBundle(const std::vector<OscMessage>& messages) {
  BundleHandle bundle(lo_bundle_new(LO_TT_IMMEDIATE));
  for (const OscMessage& message : messages) {
    lo_message encoded = lo_message_new();
    for (const Value& value : message.arguments) add(encoded, value);
    // The bundle owns the message from here on.
    lo_bundle_add_message(bundle.get(), message.address.c_str(), encoded);
  }
  size_t size = 0;
  std::vector<unsigned char> bytes(lo_bundle_length(bundle.get()));
  lo_bundle_serialise(bundle.get(), bytes.data(), &size);
  bytes.resize(size);
  return bytes;
}

std::string OscMessage::text() const {
  // The address quoted as a string is, without its quotes, safe to print.
  std::string out = quoted(address);
  out = out.substr(1, out.size() - 2) + " ," + types;
  for (const Value& value : arguments) {
    const std::string shown = valueText(value);
    if (!shown.empty()) out += " " + shown;
  }
  return out;
}
