#pragma once
#include <gst/gst.h>

#include <memory>
#include <string>

// Holds back the frames of the pipelines made while it lives, as a source does that stops
// sending: a probe on the output of every element of the given name (an "identity name=..."
// written into a source description), letting through only as many frames as allowed. The
// held frame's streaming thread waits at the probe until more are allowed or its pipeline
// stops. It also counts those elements: how often such a description was started.
class SourceGate {
public:
  static constexpr int kUnlimited = -1;

  // Watches for elements named elementName; allowed frames pass in all, then the gate holds.
  explicit SourceGate(const std::string& elementName, int allowed = kUnlimited);
  // Removes the watch and lets every frame through.
  ~SourceGate();
  SourceGate(const SourceGate&) = delete;
  SourceGate& operator=(const SourceGate&) = delete;

  // Lets that many more frames through, then holds again.
  void allow(int frames);
  // How many elements of that name were made so far.
  int made() const;
  // How many frames passed so far.
  int passed() const;
  // True while a frame waits at the gate: every frame let through before it has reached the
  // end of its pipeline, as nothing runs between the gate and the sink but its thread.
  bool holding() const;

  struct State;

private:
  std::shared_ptr<State> state;
  guint signalId = 0;
  gulong hookId = 0;
};
