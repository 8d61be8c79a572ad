/*
 * Answers two questions about the desktop: whether a display can be reached, and whether a window
 * manager is present. The first is worked out from environment variables and a trial X connection,
 * so it needs no Qt application; the second asks over the connection of the running one. Where the
 * answer cannot be found out for lack of a library or an X11 interface, both say yes.
 */
#include "DisplayCheck.h"

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace {

// An unset variable and an empty one give the same result.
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
  // A missing symbol counts like a missing library: the answer stays true.
  if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
    void* connection = connect(display.c_str(), nullptr);
    answers = connection != nullptr && hasError(connection) == 0;
    // xcb_connect reports failure through an error state on the object it returns, and that object
    // must be released too.
    if (connection != nullptr) disconnect(connection);
  }
  dlclose(xcb);
  return answers;
}

}  // namespace

bool displayAvailable(std::string& reason) {
  const std::string platform = environment("QT_QPA_PLATFORM");
  // Compares prefixes, so "wayland-egl" is checked like "wayland", while "offscreen" returns here.
  if (!platform.empty() && platform.rfind("xcb", 0) != 0 && platform.rfind("wayland", 0) != 0)
    return true;
  const std::string display = environment("DISPLAY");
  if (display.empty()) {
    // WAYLAND_DISPLAY counts only when DISPLAY is empty; with both set, the X display has to
    // answer.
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

bool windowManagerRunning() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr) return true;
  xcb_connection_t* connection = x11->connection();
  const char* const name = "_NET_SUPPORTING_WM_CHECK";
  // Only if it exists: no window manager ever ran when no client made the atom.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
  if (atom == nullptr) return false;
  const xcb_atom_t check = atom->atom;
  std::free(atom);
  if (check == XCB_ATOM_NONE) return false;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // Asks for a single 32-bit unit, enough to tell whether the property is there; an absent one
  // gives a reply of length zero.
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
  if (property == nullptr) return false;
  const bool running = xcb_get_property_value_length(property) > 0;
  std::free(property);
  return running;
}
