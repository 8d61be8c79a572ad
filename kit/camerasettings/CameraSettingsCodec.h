#pragma once
#include <map>
#include <string>

// The stored form of camera settings: "brightness=12;contrast=-3", pairs sorted by name,
// names of lower-case letters, digits and '_', values decimal integers.
class CameraSettingsCodec {
public:
  using Values = std::map<std::string, int>;

  // Why a text could not be read; also the codes of "Error applying stored settings".
  enum Code {
    kOk = 0,
    kBadSyntax = -1,  // an empty pair, no '=', or a name with other characters
    kBadValue = -2,   // a value that is not a decimal integer in the int range
    kRepeated = -3,   // a name given twice
  };

  // The stored text of values.
  static std::string encode(const Values& values);
  // Reads text into values (left empty on failure); returns kOk or the code, reason says where.
  static int decode(const std::string& text, Values& values, std::string& reason);
  // True for a name encode() can write and decode() reads back.
  static bool isValidName(const std::string& name);

private:
  static int decodePair(const std::string& pair, Values& values, std::string& reason);
};
