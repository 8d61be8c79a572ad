#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// A sound decoded whole into memory: interleaved float frames of one or two channels.
class SoundBuffer {
public:
  // Takes interleaved samples; channels is 1 or 2, sampleRate is frames per second.
  SoundBuffer(std::vector<float> samples, unsigned channels, unsigned sampleRate);

  // Decodes a WAV, AIFF, FLAC or Ogg Vorbis file; null with reason filled when it cannot.
  static std::shared_ptr<const SoundBuffer> decode(const std::string& path, std::string& reason);

  // Channels per frame, 1 or 2.
  unsigned channels() const { return channelCount; }
  // The file's own rate in frames per second.
  unsigned sampleRate() const { return rate; }
  // Number of frames.
  std::size_t frames() const { return frameCount; }
  // One sample; a mono sound answers the same sample for both channels.
  float sample(std::size_t frame, unsigned channel) const {
    return data[frame * channelCount + (channel < channelCount ? channel : channelCount - 1)];
  }

private:
  std::vector<float> data;
  unsigned channelCount;
  unsigned rate;
  std::size_t frameCount;
};
