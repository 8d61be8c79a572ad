#include "AudioOutput.h"

#include <RtAudio.h>

#include <algorithm>
#include <vector>

#include "AlsaLogRouter.h"
#include "PulseRuntimeLinks.h"
#include "SoundMixer.h"
#include "ofLog.h"

namespace {

// A few milliseconds: a shutter sound should follow the click closely.
constexpr unsigned kBufferFrames = 256;

unsigned preferredRate(const RtAudio::DeviceInfo& info) {
  if (info.preferredSampleRate > 0) return info.preferredSampleRate;
  for (unsigned common : {48000u, 44100u}) {
    if (std::find(info.sampleRates.begin(), info.sampleRates.end(), common) !=
        info.sampleRates.end()) {
      return common;
    }
  }
  return info.sampleRates.empty() ? 48000u : info.sampleRates.back();
}

// The default output, or else the first device that has outputs; false when none has.
bool pickDevice(RtAudio& audio, unsigned& device, RtAudio::DeviceInfo& info) {
  const unsigned count = audio.getDeviceCount();
  if (count == 0) return false;
  device = audio.getDefaultOutputDevice();
  if (device < count) {
    info = audio.getDeviceInfo(device);
    if (info.probed && info.outputChannels > 0) return true;
  }
  for (device = 0; device < count; ++device) {
    info = audio.getDeviceInfo(device);
    if (info.probed && info.outputChannels > 0) return true;
  }
  return false;
}

}  // namespace

struct AudioOutputCallbacks {
  static int onAudio(void* output, void*, unsigned frames, double, RtAudioStreamStatus,
                     void* user) {
    auto* self = static_cast<AudioOutput*>(user);
    SoundMixer::instance().render(static_cast<float*>(output), frames, self->channels, self->rate);
    return 0;
  }

  static void onError(RtAudioError::Type type, const std::string& message) {
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    AudioOutput::instance().noteError(message);
  }
};

AudioOutput& AudioOutput::instance() {
  // Never destroyed, like the mixer it feeds.
  static AudioOutput* const output = new AudioOutput();
  return *output;
}

AudioOutput::AudioOutput() = default;

AudioOutput::~AudioOutput() { shutDown(); }

void AudioOutput::noteError(const std::string& message) {
  std::lock_guard<std::mutex> lock(errorMutex);
  lastError = message;
  failed = true;
}

std::string AudioOutput::takeError(const char* fallback) {
  std::lock_guard<std::mutex> lock(errorMutex);
  std::string message = lastError.empty() ? fallback : lastError;
  lastError.clear();
  failed = false;
  return message;
}

// Throws RtAudioError when RtAudio does; false with reason when it only reports.
bool AudioOutput::startStream(RtAudio& candidate, unsigned device, const RtAudio::DeviceInfo& info,
                              std::string& reason) {
  RtAudio::StreamParameters params;
  params.deviceId = device;
  params.nChannels = std::min(info.outputChannels, 2u);
  channels = params.nChannels;
  rate = preferredRate(info);
  unsigned frames = kBufferFrames;
  // ALSA's "default" goes through the system mixer instead of seizing the card.
  RtAudio::StreamOptions options;
  options.flags = RTAUDIO_ALSA_USE_DEFAULT;
  options.streamName = "marbel-rowdrift";
  candidate.openStream(&params, nullptr, RTAUDIO_FLOAT32, rate, &frames,
                       &AudioOutputCallbacks::onAudio, this, &options,
                       &AudioOutputCallbacks::onError);
  // With an error callback set, RtAudio may report instead of throwing.
  if (!candidate.isStreamOpen()) {
    reason = takeError("the stream did not open");
    return false;
  }
  rate = candidate.getStreamSampleRate();
  candidate.startStream();
  if (!candidate.isStreamRunning()) {
    reason = takeError("the stream did not start");
    return false;
  }
  return true;
}

bool AudioOutput::openWithApi(RtAudio::Api api, std::string& reason) {
  std::string where = RtAudio::getApiDisplayName(api);
  takeError("");
  try {
    auto candidate = std::make_unique<RtAudio>(api);
    candidate->showWarnings(false);
    unsigned device = 0;
    RtAudio::DeviceInfo info;
    if (!pickDevice(*candidate, device, info)) {
      reason = where + ": no output device";
      return false;
    }
    where += " device '" + info.name + "'";
    if (!startStream(*candidate, device, info, reason)) {
      reason = where + ": " + reason;
      return false;
    }
    takeError("");
    audio = std::move(candidate);
    return true;
  } catch (const RtAudioError& e) {
    reason = where + ": " + e.getMessage();
  } catch (const std::exception& e) {
    reason = where + ": " + e.what();
  }
  return false;
}

// PulseAudio first, then ALSA; JACK is left out so that no JACK server gets involved.
bool AudioOutput::open(std::string& reason) {
  std::vector<RtAudio::Api> compiled;
  RtAudio::getCompiledApi(compiled);
  std::string reasons;
  for (RtAudio::Api api : {RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA}) {
    if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) continue;
    std::string why;
    if (openWithApi(api, why)) return true;
    reasons += (reasons.empty() ? "" : "; ") + why;
  }
  reason = reasons.empty() ? "no PulseAudio or ALSA support in RtAudio" : reasons;
  return false;
}

void AudioOutput::startOnce() {
  std::lock_guard<std::mutex> lock(mutex);
  if (state != State::NotStarted) return;
  // ALSA speaks up for every card and name it tries; only a search that fails is news.
  AlsaLogRouter::install();
  AlsaLogRouter::hold();
  const PulseRuntimeLinks pulseLinks = PulseRuntimeLinks::note();
  std::string reason;
  const bool opened = open(reason);
  // A connection made needs its runtime folder no more; one that failed never did.
  pulseLinks.removeNewEmptyFolders();
  int alsaMessages = 0;
  const std::string firstAlsaMessage = AlsaLogRouter::release(alsaMessages);
  if (opened) {
    state = State::Running;
    return;
  }
  state = State::Silent;
  // The first of ALSA's messages is the cause; the others follow from it.
  if (alsaMessages > 0) reason += "; " + firstAlsaMessage;
  ofLog(OF_LOG_WARNING, "ofSoundPlayer: no audio output device (%s); sounds will be silent",
        reason.c_str());
}

void AudioOutput::shutDown() {
  if (!audio) return;
  try {
    if (audio->isStreamRunning()) audio->stopStream();
    if (audio->isStreamOpen()) audio->closeStream();
  } catch (const RtAudioError&) {
    // Closing for good: the device going away on its own is no news.
  }
  audio.reset();
}

void AudioOutput::close() {
  std::lock_guard<std::mutex> lock(mutex);
  shutDown();
  state = State::Closed;
}

bool AudioOutput::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex);
  return state == State::Running && audio && audio->isStreamRunning();
}

void AudioOutput::reportFailure() {
  std::lock_guard<std::mutex> lock(mutex);
  if (state != State::Running) return;
  std::string reason;
  {
    std::lock_guard<std::mutex> errorLock(errorMutex);
    if (!failed || failureReported) return;
    failureReported = true;
    reason = lastError;
  }
  ofLog(OF_LOG_WARNING, "ofSoundPlayer: audio output stopped (%s); sounds will be silent",
        reason.c_str());
}
