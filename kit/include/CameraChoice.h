#pragma once
#include <string>

// A camera the user can choose: the id it is remembered by and the name shown.
struct CameraChoice {
  std::string id;
  std::string name;
};
