#include "SoundBuffer.h"

#include <sndfile.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Far beyond any shutter sound; keeps a hostile file from eating all memory.
constexpr std::size_t kMaxSamples = std::size_t(1) << 26;
constexpr int kMaxSampleRate = 768000;
constexpr sf_count_t kChunkFrames = 4096;

struct SndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

// libsndfile's messages end with a full stop that reads oddly mid-line.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' || text.back() == '\n')) {
    text.pop_back();
  }
  return text;
}

// Plainer words than libsndfile's for the common mistakes.
bool checkPath(const std::string& path, std::string& reason) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    reason = "no such file";
  } else if (status.type() == fs::file_type::directory) {
    reason = "it is a directory";
  } else if (status.type() == fs::file_type::regular && fs::file_size(path, ec) == 0 && !ec) {
    reason = "the file is empty";
  } else {
    return true;
  }
  return false;
}

bool checkFormat(const SF_INFO& info, std::string& reason) {
  if (info.channels < 1) {
    reason = "it has no channels";
    return false;
  }
  if (info.samplerate < 1 || info.samplerate > kMaxSampleRate) {
    reason = "unsupported sample rate " + std::to_string(info.samplerate);
    return false;
  }
  return true;
}

// Reads every frame, keeping the first two channels (front left and right).
bool readAll(SNDFILE* file, unsigned fileChannels, std::vector<float>& out, std::string& reason) {
  const unsigned kept = std::min(fileChannels, 2u);
  std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * fileChannels);
  for (;;) {
    const sf_count_t got = sf_readf_float(file, chunk.data(), kChunkFrames);
    if (got <= 0) break;
    if (out.size() + static_cast<std::size_t>(got) * kept > kMaxSamples) {
      reason = "it is too long to hold in memory";
      return false;
    }
    for (sf_count_t f = 0; f < got; ++f) {
      const float* frame = chunk.data() + f * fileChannels;
      out.insert(out.end(), frame, frame + kept);
    }
  }
  if (sf_error(file) != SF_ERR_NO_ERROR) {
    reason = trimmed(sf_strerror(file));
    return false;
  }
  if (out.empty()) {
    reason = "it holds no audio frames";
    return false;
  }
  return true;
}

}  // namespace

SoundBuffer::SoundBuffer(std::vector<float> samples, unsigned channels, unsigned sampleRate)
    : data(std::move(samples)),
      channelCount(std::clamp(channels, 1u, 2u)),
      rate(sampleRate),
      frameCount(data.size() / channelCount) {}

std::shared_ptr<const SoundBuffer> SoundBuffer::decode(const std::string& path,
                                                       std::string& reason) {
  if (!checkPath(path, reason)) return nullptr;
  SF_INFO info{};
  SndFilePtr file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    reason = trimmed(sf_strerror(nullptr));
    return nullptr;
  }
  if (!checkFormat(info, reason)) return nullptr;
  std::vector<float> samples;
  // The header's frame count, when it has one, sizes the buffer once: grown by doubling, a
  // sound would hold up to twice its size and leave the halves it outgrew behind.
  const std::size_t kept = static_cast<std::size_t>(std::min(info.channels, 2));
  if (info.frames > 0 && static_cast<std::size_t>(info.frames) <= kMaxSamples / kept)
    samples.reserve(static_cast<std::size_t>(info.frames) * kept);
  if (!readAll(file.get(), static_cast<unsigned>(info.channels), samples, reason)) return nullptr;
  return std::make_shared<const SoundBuffer>(std::move(samples), static_cast<unsigned>(kept),
                                             static_cast<unsigned>(info.samplerate));
}
