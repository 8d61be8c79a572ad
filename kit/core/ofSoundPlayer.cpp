/*
 * Plays one decoded sound per player through the process-wide mixer and audio output. Each State
 * takes an owner number from the mixer, by which that player's voices are started, stopped and
 * queried.
 */
#include "ofSoundPlayer.h"

#include "sound/AudioOutput.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundMixer.h"
#include "ofLog.h"

struct ofSoundPlayer::State {
  std::uint64_t owner = SoundMixer::instance().newOwner();
  std::shared_ptr<const SoundBuffer> sound;

  // The mixer outlives every player, static ones included, so this is safe at exit too.
  ~State() { SoundMixer::instance().stop(owner); }
};

ofSoundPlayer::ofSoundPlayer() : state(std::make_shared<State>()) {}

ofSoundPlayer::~ofSoundPlayer() = default;

// The old sound goes first, so a failed load leaves the player empty and play() does nothing.
void ofSoundPlayer::loadSound(std::string fileName, bool /*stream*/) {
  unloadSound();
  std::string reason;
  std::shared_ptr<const SoundBuffer> sound = SoundBuffer::decode(fileName, reason);
  if (!sound) {
    ofLog(OF_LOG_ERROR, "ofSoundPlayer: Could not load sound file %s: %s", fileName.c_str(),
          reason.c_str());
    return;
  }
  state->sound = std::move(sound);
  bLoadedOk = true;
  // Reached only once a sound has decoded, so a failed load does not ask for audio output.
  AudioOutput::instance().startOnce();
}

void ofSoundPlayer::unloadSound() {
  // Voices are stopped before the player lets go of their sound.
  SoundMixer::instance().stop(state->owner);
  state->sound.reset();
  bLoadedOk = false;
}

void ofSoundPlayer::play() {
  if (!bLoadedOk) return;
  AudioOutput::instance().reportFailure();
  SoundMixer::instance().play(state->owner, state->sound, SoundVoice::Settings{}, true);
}

bool ofSoundPlayer::getIsPlaying() { return SoundMixer::instance().isPlaying(state->owner); }

void ofSoundPlayer::closeRtAudio() { AudioOutput::instance().close(); }
