#pragma once
#include <memory>
#include <string>

class SoundVoice;

// Plays one sound decoded whole into memory.
class ofSoundPlayer {
public:
  ofSoundPlayer();
  virtual ~ofSoundPlayer();

  // Decodes the whole file into memory (stream is accepted and ignored).
  void loadSound(std::string fileName, bool stream = false);
  // Stops and forgets the loaded sound.
  void unloadSound();
  // Starts the sound from its beginning; without multi-play a sound still playing is cut off.
  void play();
  // Stops the sound.
  void stop();

  // Volume, 0..1.
  void setVolume(float volume);
  // Pan, -1 (left) .. 0 (centre) .. 1 (right).
  void setPan(float pan);
  // Playback speed; 1 plays at the file's own pitch.
  void setSpeed(float speed);
  // Pauses or resumes.
  void setPaused(bool paused);
  // Loops the sound.
  void setLoop(bool loop);
  // Lets each play() start a new voice instead of restarting the old one.
  void setMultiPlay(bool multiPlay);

  // True while a voice of this player is sounding.
  bool getIsPlaying();

  // Called by the exit handler: stops the audio output for good.
  static void closeRtAudio();

  bool bLoadedOk = false;

private:
  struct State;
  std::shared_ptr<State> state;
};
