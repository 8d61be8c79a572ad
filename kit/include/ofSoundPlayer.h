#pragma once
#include <memory>
#include <string>

class SoundVoice;

// Plays one sound decoded whole into memory.
class ofSoundPlayer {
public:
  ofSoundPlayer();
  virtual ~ofSoundPlayer();

  // Decodes the whole file into memory (stream is accepted and ignored), stopping and
  // forgetting the sound loaded before.
  void loadSound(std::string fileName, bool stream = false);
  // Starts the sound from its beginning, at full volume, centred, at its own pitch, once; a
  // sound of this player still playing is cut off.
  void play();

  // True while a voice of this player is sounding.
  bool getIsPlaying();

  // Called by the exit handler: stops the audio output for good.
  static void closeRtAudio();

  bool bLoadedOk = false;

private:
  void unloadSound();

  struct State;
  std::shared_ptr<State> state;
};
