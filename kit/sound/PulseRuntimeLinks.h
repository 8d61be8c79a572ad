#pragma once
#include <map>
#include <string>

// Without a session runtime folder (XDG_RUNTIME_DIR), libpulse keeps its runtime files in a
// folder it makes in the temporary folder, pulse-XXXXXXXXXXXX, linked from its own config
// folder as <machine id>-runtime. With no sound server to answer, the folder stays empty,
// and a start with a fresh link leaves one more each time. The links are noted before the
// sound library is asked; afterwards a folder linked anew that is still empty goes, with
// its link.
class PulseRuntimeLinks {
public:
  // The runtime links as they stand now.
  static PulseRuntimeLinks note();
  // Removes each folder linked since note() that is empty and this user's, and its link.
  void removeNewEmptyFolders() const;

private:
  std::map<std::string, std::string> targets;  // link path -> where it pointed
};
