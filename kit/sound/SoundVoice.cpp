/*
 * Plays one sound into a mix shared with other voices, resampling it by linear interpolation.
 * start() takes the sound and rewinds; each mixInto() call then carries on from the stored
 * position and adds to the output instead of overwriting it. The voice has no lock of its own:
 * SoundMixer calls it while holding its mutex.
 */
#include "SoundVoice.h"

#include <algorithm>
#include <cmath>

#include "SoundBuffer.h"

void SoundVoice::start(std::uint64_t owner, std::shared_ptr<const SoundBuffer> newSound,
                       const Settings& newSettings, std::uint64_t serial) {
  sound = std::move(newSound);
  settings = newSettings;
  position = 0.0;
  ownerId = owner;
  startSerial = serial;
  // mixInto() relies on this test: an active voice has a sound to read, and a length above zero to
  // divide by when looping.
  active = sound != nullptr && sound->frames() > 0 && sound->sampleRate() > 0;
}

void SoundVoice::release() {
  active = false;
  sound.reset();
}

float SoundVoice::sampleOrSilence(std::size_t index, unsigned channel) const {
  if (index < sound->frames()) return sound->sample(index, channel);
  // Past the end the sound either starts over or is followed by silence.
  return settings.loop ? sound->sample(0, channel) : 0.0f;
}

float SoundVoice::interpolated(std::size_t index, float frac, unsigned channel) const {
  const float here = sound->sample(index, channel);
  if (frac == 0.0f) return here;
  return here + (sampleOrSilence(index + 1, channel) - here) * frac;
}

// Runs on the audio thread: no allocation, no locking, no freeing.
void SoundVoice::mixInto(float* out, unsigned frames, unsigned channels, unsigned outputRate) {
  if (!active || outputRate == 0 || channels == 0) return;
  const std::size_t length = sound->frames();
  // Source frames per output frame: a 44100 Hz sound on a 48000 Hz output at speed 1 advances
  // 0.91875.
  const double step = static_cast<double>(sound->sampleRate()) / outputRate * settings.speed;
  // Balance law: the centre leaves both channels at full volume.
  const float gainLeft = settings.volume * std::min(1.0f, 1.0f - settings.pan);
  // Pan 0.5 gives the left channel half the volume and the right all of it.
  const float gainRight = settings.volume * std::min(1.0f, 1.0f + settings.pan);
  for (unsigned f = 0; f < frames; ++f) {
    const auto index = static_cast<std::size_t>(position);
    const auto frac = static_cast<float>(position - static_cast<double>(index));
    const float left = interpolated(index, frac, 0) * gainLeft;
    const float right = interpolated(index, frac, 1) * gainRight;
    float* frame = out + static_cast<std::size_t>(f) * channels;
    if (channels == 1) {
      frame[0] += 0.5f * (left + right);
    } else {
      frame[0] += left;
      frame[1] += right;
    }
    position += step;
    if (position < static_cast<double>(length)) continue;
    if (!settings.loop) {
      // The sound is kept here, since dropping the last reference would free its memory on the
      // audio thread.
      active = false;
      return;
    }
    // Keeps the overshoot, so the loop stays in time: position 100.25 in a sound of 100 frames
    // goes on at 0.25.
    position = std::fmod(position, static_cast<double>(length));
  }
}
