#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CameraControl.h"

// The adjustable controls of an open video source, read from it and set by name.
// Subclasses talk to the source; this class checks every value before it goes out.
class CameraControls {
public:
  using Values = std::map<std::string, int>;
  // A value apply() did not set, and why.
  struct Skipped {
    std::string name;
    int value = 0;
    std::string reason;
  };

  virtual ~CameraControls();

  // Where the controls live, for messages: a device node or an element name.
  virtual std::string where() const = 0;
  // One line for the settings dialog when these are not the source's own controls, saying
  // so; empty for a camera's own.
  virtual std::string notice() const { return {}; }

  // Reads every control and its value again; false (reason set) when they cannot be read.
  bool refresh(std::string& reason);
  // The controls as last read.
  const std::vector<CameraControl>& list() const { return controls; }
  // The control called name in the last reading; null when there is none.
  const CameraControl* find(const std::string& name) const;
  // Checks value against control name (writable, in range, a menu entry) and sets it.
  bool set(const std::string& name, int value, std::string& reason);
  // Sets values; a control inactive now is tried again once the others are set.
  // Still inactive at the end: skipped, unless writeInactive asks to set it anyway.
  std::vector<Skipped> apply(const Values& values, bool writeInactive);
  // The values of every writable control; inactive ones only when asked for.
  Values values(bool includeInactive) const;
  // The default of every writable control.
  Values defaults() const;
  // Prints one warning per skipped value, worded by describe.
  static void warnSkipped(const std::vector<Skipped>& skipped,
                          const std::function<std::string(const Skipped&)>& describe);

protected:
  // Reads the controls and their values from the source.
  virtual bool readAll(std::vector<CameraControl>& controls, std::string& reason) = 0;
  // Sends an already checked value to the source.
  virtual bool write(const CameraControl& control, int value, std::string& reason) = 0;

private:
  static std::string refusal(const CameraControl& control, int value);
  bool applyOne(const std::string& name, int value, std::vector<Skipped>& skipped);

  std::vector<CameraControl> controls;
};
