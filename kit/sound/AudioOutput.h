#pragma once
#include <RtAudio.h>

#include <memory>
#include <mutex>
#include <string>

// The stereo float stream on the default output device that plays the mixer.
class AudioOutput {
public:
  // The output the players share; it lives until the process ends.
  static AudioOutput& instance();

  AudioOutput();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens and starts the device the first time; without one, warns once and stays silent.
  void startOnce();
  // Stops and closes the stream for good; startOnce() does nothing afterwards, a second close()
  // neither.
  void close();
  // True while a device pulls the mixer.
  bool isRunning() const;
  // Warns once if a running device failed since it started.
  void reportFailure();

  // Keeps the reason of a device error; RtAudio calls it, possibly from its own thread.
  void noteError(const std::string& message);

private:
  enum class State { NotStarted, Running, Silent, Closed };

  bool open(std::string& reason);
  bool openWithApi(RtAudio::Api api, std::string& reason);
  bool startStream(RtAudio& candidate, unsigned device, const RtAudio::DeviceInfo& info,
                   std::string& reason);
  std::string takeError(const char* fallback);
  void shutDown();

  mutable std::mutex mutex;
  std::unique_ptr<RtAudio> audio;
  State state = State::NotStarted;
  unsigned channels = 2;
  unsigned rate = 0;

  std::mutex errorMutex;
  std::string lastError;
  bool failed = false;
  bool failureReported = false;

  friend struct AudioOutputCallbacks;
};
