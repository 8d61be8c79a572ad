/*
 * Turns OSC messages into calls on the command object and its replies back into OSC. The server
 * hands each admitted message to take, which picks the command by the address after the prefix,
 * checks the arguments and passes the command's reply to answer; a snapshot's reply arrives
 * through a callback instead. From there a state bundle, a file name or an error goes back to the
 * sender, and a refusal is logged as well. The status JSON is flattened into one message per
 * value, so a new switch, number or text in it gets an address without a change here.
 */
#include "OscRemote.h"

#include <QJsonValue>
#include <cmath>
#include <cstdio>

#include "ofLog.h"

namespace {

using Peer = OscServer::Peer;
using Outcome = RemoteReply::Outcome;

const std::string kPrefix = "/rowdrift/";
const char* const kStatus = "/rowdrift/status/";
const char* const kError = "/rowdrift/error";

// The switches' commands and how each is set.
const struct {
  const char* name;
  RemoteReply (RemoteCommands::*set)(bool);
} kSwitches[] = {{"auto-save", &RemoteCommands::setAutoSave},
                 {"preview", &RemoteCommands::setPreview},
                 {"travelling", &RemoteCommands::setTravelling},
                 {"record", &RemoteCommands::setRecording}};

// A switch's one argument: i 0 or 1, T or F, or f 0.0 or 1.0 (the toggles of many control
// surfaces send floats).
bool takeSwitch(const OscMessage& message, bool& on) {
  if (message.arguments.size() != 1) return false;
  const OscMessage::Value& value = message.arguments[0];
  // -1 stays for any type not read below, such as a string or a 64-bit integer, and so fails the
  // 0-or-1 test.
  double number = -1.0;
  if (const bool* flag = std::get_if<bool>(&value)) number = *flag ? 1.0 : 0.0;
  if (const int32_t* i = std::get_if<int32_t>(&value)) number = *i;
  if (const float* f = std::get_if<float>(&value)) number = *f;
  if (number != 0.0 && number != 1.0) return false;
  on = number == 1.0;
  return true;
}

// The one argument i.
bool takeInt(const OscMessage& message, int& number) {
  // The tags hold one character an argument, so a match proves there is exactly one and that it is
  // an int32_t: the std::get below cannot throw.
  if (message.types != "i") return false;
  number = std::get<int32_t>(message.arguments[0]);
  return true;
}

// The one argument s (or S, a symbol).
bool takeString(const OscMessage& message, QString& text) {
  if (message.types != "s" && message.types != "S") return false;
  text = QString::fromStdString(std::get<std::string>(message.arguments[0]));
  return true;
}

// "autoSave" as an OSC address part: "auto-save".
std::string addressPart(const QString& key) {
  std::string part;
  for (const QChar c : key) {
    if (c.isUpper()) {
      part += '-';
      part += static_cast<char>(c.toLower().toLatin1());
    } else {
      part += static_cast<char>(c.toLatin1());
    }
  }
  return part;
}

// A JSON value as one OSC argument: a switch i 0 or 1, a whole number i (h when it needs
// more than 32 bits, as free bytes do), another number f, a text s; nothing for the rest.
bool argumentOf(const QJsonValue& value, OscMessage::Value& argument) {
  if (value.isBool()) {
    argument = static_cast<int32_t>(value.toBool() ? 1 : 0);
  } else if (value.isDouble()) {
    const double number = value.toDouble();
    // Infinity equals its own floor, so it needs the second test to stay out of the integer casts.
    // 2.5 becomes f, 4 becomes i and 3000000000, above 2147483647, becomes h.
    if (number != std::floor(number) || !std::isfinite(number)) {
      argument = static_cast<float>(number);
    } else if (number >= -2147483648.0 && number <= 2147483647.0) {
      argument = static_cast<int32_t>(number);
    } else {
      argument = static_cast<int64_t>(number);
    }
  } else if (value.isString()) {
    argument = value.toString().toStdString();
  } else {
    return false;
  }
  return true;
}

// Walks the object depth first, each nested object's key adding a part to the prefix; nulls and
// arrays yield no message.
void addState(const QJsonObject& object, const std::string& prefix,
              std::vector<OscMessage>& messages) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string address = prefix + addressPart(it.key());
    if (it.value().isObject()) {
      addState(it.value().toObject(), address + "/", messages);
      continue;
    }
    OscMessage::Value argument;
    if (argumentOf(it.value(), argument)) messages.emplace_back(address, std::vector{argument});
  }
}

OscMessage errorMessage(const OscMessage& about, const std::string& reason) {
  return OscMessage(kError, {about.address, reason});
}

}  // namespace

// The limiter's key is the host without its port, so all sockets of one host share one key. The
// lambdas hold this, and the server they are given to is a member, so it does not outlive what
// they point to.
OscRemote::OscRemote(const OscEndpoint& endpoint, std::vector<in_addr> allowed,
                     RemoteCommands& remoteCommands, QObject* parent)
    : QObject(parent),
      commands(remoteCommands),
      server(
          endpoint, std::move(allowed),
          [this](const Peer& from) {
            return commands.limiter().allow("osc:" + addressText(from.sin_addr));
          },
          [this](const Peer& from, const OscMessage& message) { take(from, message); }, this) {}

bool OscRemote::listen(std::string& reason) { return server.listen(reason); }

std::vector<OscMessage> OscRemote::stateMessages(const QJsonObject& status) {
  std::vector<OscMessage> messages;
  addState(status, kStatus, messages);
  return messages;
}

// Every argument is checked before the command runs: a refused message changes nothing.
void OscRemote::take(const Peer& from, const OscMessage& message) {
  const std::string& address = message.address;
  // rfind from position 0 matches only at the very start. An address outside the prefix gives an
  // empty name, which matches no command and ends in the last refusal.
  const std::string name =
      address.rfind(kPrefix, 0) == 0 ? address.substr(kPrefix.size()) : std::string();
  if (name == "status" || name == "snapshot") {
    if (!message.types.empty()) return refuse(from, message, "takes no arguments");
    if (name == "status") return server.reply(from, stateMessages(commands.status()));
    // The reply may come after this call has returned, so sender and message are captured by copy.
    commands.snapshot(
        this, [this, from, message](const RemoteReply& reply) { answer(from, message, reply); });
    return;
  }
  for (const auto& item : kSwitches) {
    if (name != item.name) continue;
    bool on = false;
    if (!takeSwitch(message, on)) return refuse(from, message, "takes i 0 or 1 (or T, F)");
    return answer(from, message, (commands.*item.set)(on));
  }
  int number = 0;
  if (name == "scan-line" || name == "slit-width" || name == "reply-port") {
    if (!takeInt(message, number)) return refuse(from, message, "takes one argument i");
    if (name == "scan-line") return answer(from, message, commands.setScanLine(number));
    if (name == "slit-width") return answer(from, message, commands.setSlitWidth(number));
    // Checked before setReplyPort, which narrows the number to 16 bits.
    if (number < 0 || number > 65535) return refuse(from, message, "takes a port from 0 to 65535");
    // The port is set first, so this very confirmation already goes to the new one; 0 drops the
    // entry, and answers go back to the sending port.
    server.setReplyPort(from, number);
    return server.reply(from, {OscMessage(address, {static_cast<int32_t>(number)})});
  }
  if (name == "slit-direction") {
    QString direction;
    if (!takeString(message, direction))
      return refuse(from, message, "takes one argument s, row or column");
    return answer(from, message, commands.setSlitDirection(direction));
  }
  refuse(from, message, "no such address");
}

// A result with a string under "file" is answered with that name alone; any other result is taken
// for a state and sent flattened.
void OscRemote::answer(const Peer& to, const OscMessage& message, const RemoteReply& reply) {
  if (reply.ok()) {
    const QJsonValue file = reply.result.value(QStringLiteral("file"));
    if (file.isString()) {
      server.reply(to, {OscMessage(message.address, {file.toString().toStdString()})});
    } else {
      server.reply(to, stateMessages(reply.result));
    }
    return;
  }
  // A failure (a snapshot not written) has had its own line already; a refusal has not.
  if (reply.outcome == Outcome::Failed) {
    server.reply(to, {errorMessage(message, reply.error.toStdString())});
    return;
  }
  refuse(to, message, reply.error.toStdString());
}

// The server may hold back the log line when many come in a second; the error reply does not
// depend on that.
void OscRemote::refuse(const Peer& from, const OscMessage& message, const std::string& reason) {
  server.refuse(from, message.text(), reason);
  server.reply(from, {errorMessage(message, reason)});
}

// On success the remote lives on as a child of parent; the commands must outlive it, since it
// keeps a reference to them.
void startOscRemote(const OscEndpoint& endpoint, const std::vector<in_addr>& allowed,
                    RemoteCommands& commands, QObject* parent) {
  auto* remote = new OscRemote(endpoint, allowed, commands, parent);
  std::string reason;
  if (!remote->listen(reason)) {
    ofLog(OF_LOG_ERROR, "osc: %s: cannot listen: %s", endpoint.text().c_str(), reason.c_str());
    delete remote;
    return;
  }
  std::string from = "this machine";
  // On a loopback endpoint the server does not consult the allowed list, so the line names this
  // machine and not the hosts.
  if (!endpoint.isLoopback()) {
    from.clear();
    for (const in_addr& host : allowed) from += (from.empty() ? "" : ", ") + addressText(host);
  }
  std::printf("OSC commands taken on udp %s from %s\n", endpoint.text().c_str(), from.c_str());
}
