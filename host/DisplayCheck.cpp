#include "DisplayCheck.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Connects to the X display and lets go at once. libxcb is opened by name because Qt
// brings it in anyway, and linking it here would only repeat that.
bool xDisplayAnswers(const std::string& display) {
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (xcb == nullptr) return true;  // cannot tell; Qt will say
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool answers = true;
  if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
    void* connection = connect(display.c_str(), nullptr);
    answers = connection != nullptr && hasError(connection) == 0;
    if (connection != nullptr) disconnect(connection);
  }
  dlclose(xcb);
  return answers;
}

}  // namespace

bool displayAvailable(std::string& reason) {
  const std::string platform = environment("QT_QPA_PLATFORM");
  if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0)
    return true;
  const std::string display = environment("DISPLAY");
  if (display.empty()) {
    if (!environment("WAYLAND_DISPLAY").empty()) return true;
    reason = "DISPLAY is not set (start the program from a desktop session, or set DISPLAY)";
    return false;
  }
  if (!xDisplayAnswers(display)) {
    reason = "cannot connect to the X display " + display + " (is an X server running there?)";
    return false;
  }
  return true;
}
