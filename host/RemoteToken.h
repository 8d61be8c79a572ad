#pragma once
#include <QByteArray>
#include <string>

// The secret a remote control on a network address asks of every request: made on first
// use from the system's random source, kept beside the settings file in a file only the
// user may read (0600), the same for every later start.
class RemoteToken {
public:
  // The token kept in path, made and stored when there is none (or it is damaged); false
  // with the reason when it can be neither read nor stored.
  static bool load(const std::string& path, QByteArray& token, std::string& reason);
  // The file beside the settings file: $XDG_CONFIG_HOME/marbel-rowdrift/remote-token.
  static std::string defaultPath();
  // Whether given is token, in a time that does not depend on where they differ.
  static bool matches(const QByteArray& given, const QByteArray& token);
  // Characters a token has: 43 of base64url, 256 random bits.
  static constexpr int kLength = 43;
};
