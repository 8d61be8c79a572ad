#pragma once
#include <string>

// Takes in ALSA's library messages, which it would print on standard error on its own
// ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'"). While the sound output
// looks for a device they are held: finding none, its one warning gives the first held
// message as the cause (the others follow from it); finding one, they were only the noise of
// looking. Other messages are warnings naming ALSA and its function, repeats folded.
// Process-wide, like ALSA's handler.
class AlsaLogRouter {
public:
  // Takes over ALSA's error handler; only the first call does anything.
  static void install();
  // From now on, holds ALSA's messages instead of logging them.
  static void hold();
  // Stops holding: the first held message and how many there were (0: none, text empty).
  static std::string release(int& count);
  // The text a message is logged with: "ALSA: <function>: <message>[: <error text>]".
  static std::string text(const char* function, int error, const std::string& message);
};
