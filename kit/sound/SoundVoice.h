#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class SoundBuffer;

// One playing instance of a sound: where it is, how loud, how fast.
class SoundVoice {
public:
  struct Settings {
    float volume = 1.0f;  // 0..1
    float pan = 0.0f;     // -1 left .. 0 centre .. 1 right
    float speed = 1.0f;   // 1 keeps the file's own pitch
    bool loop = false;
  };

  // Starts sound from its first frame on behalf of owner; serial tells older voices from newer.
  void start(std::uint64_t owner, std::shared_ptr<const SoundBuffer> sound,
             const Settings& settings, std::uint64_t serial);
  // Ends the voice and lets go of its sound.
  void release();
  // Adds the next frames into out (interleaved, channels wide) at outputRate; ends after the last
  // frame unless looping.
  void mixInto(float* out, unsigned frames, unsigned channels, unsigned outputRate);

  // True until the voice has played out or was stopped.
  bool isActive() const { return active; }
  // The player the voice belongs to.
  std::uint64_t owner() const { return ownerId; }
  // Start order; lower is older.
  std::uint64_t serial() const { return startSerial; }

private:
  float interpolated(std::size_t index, float frac, unsigned channel) const;
  float sampleOrSilence(std::size_t index, unsigned channel) const;

  std::shared_ptr<const SoundBuffer> sound;
  Settings settings;
  double position = 0.0;
  std::uint64_t ownerId = 0;
  std::uint64_t startSerial = 0;
  bool active = false;
};
