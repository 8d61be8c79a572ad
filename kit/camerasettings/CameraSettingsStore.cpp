/*
 * Turns a device name into a settings key and passes text to and from the settings file under that
 * key, without checking the text. Keys are rebuilt on each call, so the file object is the only
 * state kept here. The frame size uses the same escaped key plus a suffix, and the short phrases
 * tell the file's error lines which item failed.
 */
#include "CameraSettingsStore.h"

namespace {

const char* const kKeyPrefix = "ofVideoSettings-";

// QSettings folds '\\' into '/', splits groups at '/', and re-decodes its own
// escapes; keeping only these bytes makes every name a flat, distinct key.
bool isPlainKeyByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

std::string entryOf(const std::string& deviceName) { return "the entry of '" + deviceName + "'"; }

std::string sizeOf(const std::string& deviceName) { return "the size of '" + deviceName + "'"; }

}  // namespace

CameraSettingsStore::CameraSettingsStore(std::string iniPath) : file(std::move(iniPath)) {}

std::string CameraSettingsStore::key(const std::string& deviceName) {
  static const char* const hex = "0123456789ABCDEF";
  std::string escaped = kKeyPrefix;
  // Bytes are taken as unsigned so that the shift below gives an index of 0 to 15 even above 0x7F.
  // '%' is escaped too, which keeps names distinct: "A 1" ends in "A%201", "A%201" in "A%25201".
  for (unsigned char c : deviceName) {
    if (isPlainKeyByte(c)) {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += hex[c >> 4];
      escaped += hex[c & 0x0F];
    }
  }
  return escaped;
}

std::optional<std::string> CameraSettingsStore::read(const std::string& deviceName) const {
  return file.read(key(deviceName), entryOf(deviceName));
}

bool CameraSettingsStore::write(const std::string& deviceName, const std::string& value) {
  return file.write(key(deviceName), value, entryOf(deviceName));
}

std::string CameraSettingsStore::sizeKey(const std::string& deviceName) {
  return key(deviceName) + "/size";
}

std::optional<std::string> CameraSettingsStore::readSize(const std::string& deviceName) const {
  return file.read(sizeKey(deviceName), sizeOf(deviceName));
}

bool CameraSettingsStore::writeSize(const std::string& deviceName, const std::string& size) {
  return file.write(sizeKey(deviceName), size, sizeOf(deviceName));
}
