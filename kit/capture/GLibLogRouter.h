#pragma once

// Sends GLib's log, where GStreamer's criticals and warnings go, through the kit's log: each
// line names its log domain, and a line repeated over and over is said once with a count.
// GLib has one log writer per process, so this is process-wide.
class GLibLogRouter {
public:
  // Takes over GLib's log writer; only the first call does anything.
  static void install();
  // Says how often the last routed line was repeated, if that is not said yet.
  static void flush();
};
