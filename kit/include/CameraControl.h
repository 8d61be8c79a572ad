#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One adjustable control of a video source, as last read from it.
struct CameraControl {
  enum class Type { Integer, Boolean, Menu };
  struct MenuEntry {
    int index = 0;      // the value that selects it
    std::string label;  // what the operator sees
  };

  std::string name;   // stored-settings name: lower case, digits and '_'
  std::string label;  // the name as the source gives it
  std::string group;  // "User controls", "Camera controls", ...
  uint32_t id = 0;    // the source's own id
  Type type = Type::Integer;
  int minimum = 0;
  int maximum = 0;
  int step = 1;
  int defaultValue = 0;
  int value = 0;
  // Steps in one unit the operator reads: an integer control shows its value divided by it
  // (a colour balance's 1000 steps show as 1.00); 1 shows the value as it is.
  int unit = 1;
  std::vector<MenuEntry> menu;  // menu controls only; indices may have holes
  bool inactive = false;        // has no effect in the present configuration
  bool readOnly = false;        // can be read, never set
};
