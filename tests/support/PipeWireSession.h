#pragma once
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"

// A private PipeWire, as a desktop runs one, for tests: its own runtime folder and D-Bus
// session bus, the PipeWire daemon and WirePlumber, and virtual cameras (a live test picture
// offered as a Video/Source node, the way a camera appears to applications) that can be
// plugged in and pulled out. Everything it started is stopped when it goes.
class PipeWireSession {
public:
  // Starts the bus, PipeWire and WirePlumber; ready() says whether they came up.
  PipeWireSession();
  ~PipeWireSession();
  PipeWireSession(const PipeWireSession&) = delete;
  PipeWireSession& operator=(const PipeWireSession&) = delete;

  // True once the bus and PipeWire listen; otherwise failure() says what went wrong.
  bool ready() const { return failure().empty(); }
  const std::string& failure() const { return problem; }
  // The variables a program needs to reach this PipeWire and bus, as NAME=value.
  std::vector<std::string> environment() const;
  // Points this process at this PipeWire and bus, for tests that run the kit in-process.
  void enter() const;
  // Offers a camera node called name (its node.name and description) showing the
  // videotestsrc pattern; true once PipeWire lists it.
  bool plug(const std::string& name, const std::string& pattern = "ball");
  // Takes the named camera's node away; true once PipeWire no longer lists it.
  bool unplug(const std::string& name);
  // Stops PipeWire and WirePlumber, as a desktop's restart of them does, and starts them
  // again; the cameras go with the old daemon and are plugged in again by the caller. True
  // once the new PipeWire listens.
  bool restart();
  // True when PipeWire lists a node with that node.name.
  bool lists(const std::string& name) const;
  // What the daemons printed, for a failing test's message.
  std::string log() const;

private:
  bool startDaemons();
  pid_t spawn(const std::vector<std::string>& argv, const std::string& logName);
  void stop(pid_t& pid);

  TempDir runtime;
  std::string problem;
  pid_t bus = -1;
  pid_t pipewire = -1;
  pid_t wireplumber = -1;
  std::map<std::string, pid_t> cameras;
};
