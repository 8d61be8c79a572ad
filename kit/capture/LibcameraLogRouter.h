#pragma once
#include <string>

// Sends libcamera's own log through the kit's log. The GStreamer libcamera plug-in would
// print it, coloured, on standard error; here its errors (and its warnings, when
// LIBCAMERA_LOG_LEVELS asks libcamera for them) become lines naming libcamera and the part
// that spoke ("libcamera: IPAManager: ..."), repeats folded, and its debug and informational
// lines are dropped unless the kit's log is verbose. libcamera reads where
// to log from the environment once, when it first logs, so install() runs before GStreamer
// can load the plug-in. Process-wide, like libcamera's log.
class LibcameraLogRouter {
public:
  // One line of libcamera's log as the kit logs it.
  struct Line {
    int level = 0;  // an ofLogLevel
    std::string text;
  };

  // Points libcamera's log at a pipe that a thread of ours reads, unless the user chose a
  // log file (LIBCAMERA_LOG_FILE) that libcamera can use (canLogTo); only the first call
  // does anything. A choice it cannot use is said in one warning and routed all the same.
  static void install();
  // True when libcamera can log to target, as LIBCAMERA_LOG_FILE names it, without waiting
  // on the open and without falling back to standard error: "syslog", a file that can be
  // written or made, or a FIFO someone reads. Otherwise false, reason set.
  static bool canLogTo(const std::string& target, std::string& reason);
  // The level and text of one line of libcamera's log
  // ("[0:01:02.345] [123]  WARN IPAManager ipa_manager.cpp:154 No IPA found"); a line of
  // another shape is a warning as it stands.
  static Line parse(const std::string& line);
  // Says how often the last routed line was repeated, if that is not said yet.
  static void flush();
};
