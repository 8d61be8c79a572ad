#pragma once
// What the engine's tests stand on: no window, the kit's globals, a folder of the test's
// own, a control panel that keeps what it is told, and ticks driven by hand until the
// camera's frames come.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppGlobals.h"
#include "ControlPanel.h"
#include "TestSupport.h"
#include "ofAppBaseWindow.h"

class testApp;

class EngineFixture : public ::testing::Test {
protected:
  // The window of a run without a view: every call does nothing.
  class NoWindow : public ofAppBaseWindow {};

  // A control panel that keeps the read-outs and resizes it is told of.
  class RecordingPanel : public ControlPanel {
  public:
    void setPositionX(float value) override { values.push_back(value); }
    void stripResized() override { ++resized; }
    std::vector<float> values;
    int resized = 0;
  };

  // Sets the kit's globals on no window.
  void SetUp() override;
  // Leaves no panel and no source override behind.
  void TearDown() override;
  // Sets app up on source, quietly; a fatal failure when its grabber did not open.
  void startOn(testApp& app, const std::string& source);
  // Ticks app (its update) until it has taken n new frames, calling onFrame after each; a
  // fatal failure when they do not come.
  void runFrames(testApp& app, int n, const std::function<void()>& onFrame = {});
  // Ticks app until done holds or seconds pass; whether it held.
  bool ticksUntil(testApp& app, const std::function<bool()>& done, double seconds = 30.0);

  TempDir dir;
  NoWindow noWindow;
  std::unique_ptr<AppGlobals> globals;
};
