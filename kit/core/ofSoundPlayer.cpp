#include "ofSoundPlayer.h"

#include <algorithm>
#include <cmath>

#include "sound/AudioOutput.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundMixer.h"
#include "ofLog.h"

namespace {

constexpr float kMinSpeed = 0.01f;
constexpr float kMaxSpeed = 100.0f;

}  // namespace

struct ofSoundPlayer::State {
  std::uint64_t owner = SoundMixer::instance().newOwner();
  std::shared_ptr<const SoundBuffer> sound;
  SoundVoice::Settings settings;
  bool multiPlay = false;

  // The mixer outlives every player, static ones included, so this is safe at exit too.
  ~State() { SoundMixer::instance().stop(owner); }

  void applySettings() const { SoundMixer::instance().setSettings(owner, settings); }
};

ofSoundPlayer::ofSoundPlayer() : state(std::make_shared<State>()) {}

ofSoundPlayer::~ofSoundPlayer() = default;

void ofSoundPlayer::loadSound(std::string fileName, bool /*stream*/) {
  unloadSound();
  std::string reason;
  std::shared_ptr<const SoundBuffer> sound = SoundBuffer::decode(fileName, reason);
  if (!sound) {
    ofLog(OF_LOG_ERROR, "ofSoundPlayer: Could not load sound file %s: %s", fileName.c_str(), reason.c_str());
    return;
  }
  state->sound = std::move(sound);
  bLoadedOk = true;
  AudioOutput::instance().startOnce();
}

void ofSoundPlayer::unloadSound() {
  SoundMixer::instance().stop(state->owner);
  state->sound.reset();
  state->settings = SoundVoice::Settings{};
  state->multiPlay = false;
  bLoadedOk = false;
}

void ofSoundPlayer::play() {
  if (!bLoadedOk) return;
  AudioOutput::instance().reportFailure();
  SoundMixer::instance().play(state->owner, state->sound, state->settings, !state->multiPlay);
}

void ofSoundPlayer::stop() { SoundMixer::instance().stop(state->owner); }

void ofSoundPlayer::setVolume(float volume) {
  if (!std::isfinite(volume)) return;
  state->settings.volume = std::clamp(volume, 0.0f, 1.0f);
  state->applySettings();
}

void ofSoundPlayer::setPan(float pan) {
  if (!std::isfinite(pan)) return;
  state->settings.pan = std::clamp(pan, -1.0f, 1.0f);
  state->applySettings();
}

void ofSoundPlayer::setSpeed(float speed) {
  if (!std::isfinite(speed)) return;
  state->settings.speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
  state->applySettings();
}

void ofSoundPlayer::setPaused(bool paused) {
  SoundMixer::instance().setPaused(state->owner, paused);
}

void ofSoundPlayer::setLoop(bool loop) {
  state->settings.loop = loop;
  state->applySettings();
}

void ofSoundPlayer::setMultiPlay(bool multiPlay) { state->multiPlay = multiPlay; }

bool ofSoundPlayer::getIsPlaying() { return SoundMixer::instance().isPlaying(state->owner); }

void ofSoundPlayer::closeRtAudio() { AudioOutput::instance().close(); }
