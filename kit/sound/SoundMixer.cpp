#include "SoundMixer.h"

#include <algorithm>

#include "SoundBuffer.h"

SoundMixer& SoundMixer::instance() {
  // Never destroyed: static players are destroyed at exit after the output closed and still call
  // in.
  static SoundMixer* const mixer = new SoundMixer();
  return *mixer;
}

std::uint64_t SoundMixer::newOwner() { return nextOwner.fetch_add(1); }

SoundVoice& SoundMixer::slotForNewVoice() {
  auto idle =
      std::find_if(voices.begin(), voices.end(), [](const SoundVoice& v) { return !v.isActive(); });
  if (idle != voices.end()) return *idle;
  return *std::min_element(
      voices.begin(), voices.end(),
      [](const SoundVoice& a, const SoundVoice& b) { return a.serial() < b.serial(); });
}

void SoundMixer::play(std::uint64_t owner, std::shared_ptr<const SoundBuffer> sound,
                      const SoundVoice::Settings& settings, bool alone) {
  std::lock_guard<std::mutex> lock(mutex);
  if (alone) {
    for (SoundVoice& v : voices) {
      if (v.owner() == owner) v.release();
    }
  }
  slotForNewVoice().start(owner, std::move(sound), settings, nextSerial++);
}

void SoundMixer::stop(std::uint64_t owner) {
  std::lock_guard<std::mutex> lock(mutex);
  for (SoundVoice& v : voices) {
    if (v.owner() == owner) v.release();
  }
}

bool SoundMixer::isPlaying(std::uint64_t owner) const {
  std::lock_guard<std::mutex> lock(mutex);
  return std::any_of(voices.begin(), voices.end(),
                     [owner](const SoundVoice& v) { return v.owner() == owner && v.isActive(); });
}

unsigned SoundMixer::activeVoices() const {
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<unsigned>(std::count_if(voices.begin(), voices.end(),
                                             [](const SoundVoice& v) { return v.isActive(); }));
}

// Called from the audio thread: the lock is only ever held briefly and nothing here allocates or
// frees.
void SoundMixer::render(float* out, unsigned frames, unsigned channels, unsigned outputRate) {
  if (out == nullptr) return;
  const std::size_t samples = static_cast<std::size_t>(frames) * channels;
  std::fill(out, out + samples, 0.0f);
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (SoundVoice& v : voices) v.mixInto(out, frames, channels, outputRate);
  }
  // Overlapping voices may add past full scale; the device expects -1..1.
  for (std::size_t i = 0; i < samples; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}
