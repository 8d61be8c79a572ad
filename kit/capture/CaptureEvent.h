#pragma once
#include <string>

// Something that happened to the capture, told to the grabber by value; the grabber words it.
struct CaptureEvent {
  enum class Kind {
    Opened,         // a source opened by itself: a camera plugged back in, or the command
                    // line's source back after it was lost (`again`)
    Lost,           // the open source was closed (`cause`); its last frame stays shown
    CannotOpen,     // a camera that came back could not be opened (`reason`)
    Stopped,        // GStreamer was closed: nothing more comes, nothing is wrong
    NoCamera,       // the awaited camera was pulled out while it was closed
    FrameRejected,  // a frame that cannot be used came (`reason`); the shown one stays
  };
  enum class Cause { Disconnected, Failed, Ended, Stalled };

  Kind kind = Kind::Opened;
  Cause cause = Cause::Failed;
  std::string id;          // the camera's id, or the command line's source id
  std::string deviceName;  // the name its settings are stored under
  std::string reason;
  int stallSeconds = 0;  // Stalled: how long no frame came
  bool again = false;    // Opened: the command line's source came back
};
