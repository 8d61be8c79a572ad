#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "SoundVoice.h"

class SoundBuffer;

// The voices of every player, mixed into one interleaved float stream.
// The audio output pulls render() from its own thread; tests may pull it directly.
class SoundMixer {
public:
  static constexpr unsigned kMaxVoices = 32;

  // The mixer the players and the audio output share; it lives until the process ends.
  static SoundMixer& instance();

  SoundMixer() = default;
  SoundMixer(const SoundMixer&) = delete;
  SoundMixer& operator=(const SoundMixer&) = delete;

  // A fresh id for a player; never reused.
  std::uint64_t newOwner();

  // Starts sound from its beginning for owner; alone ends the owner's other voices first.
  // With every voice busy the oldest one gives way.
  void play(std::uint64_t owner, std::shared_ptr<const SoundBuffer> sound,
            const SoundVoice::Settings& settings, bool alone);
  // Ends every voice of owner.
  void stop(std::uint64_t owner);

  // True while owner has a voice that is not finished.
  bool isPlaying(std::uint64_t owner) const;
  // Number of voices not yet finished.
  unsigned activeVoices() const;

  // Overwrites out with the next frames of the mix (interleaved, channels wide; channel 0 left,
  // 1 right, any further channels silent; a single channel gets the average) at outputRate.
  void render(float* out, unsigned frames, unsigned channels, unsigned outputRate);

private:
  SoundVoice& slotForNewVoice();

  mutable std::mutex mutex;
  std::array<SoundVoice, kMaxVoices> voices;
  std::uint64_t nextSerial = 1;
  std::atomic<std::uint64_t> nextOwner{1};
};
