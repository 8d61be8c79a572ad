#pragma once
// Changes the view must paint as they happen, each followed by a few frames of a source
// whose every frame differs everywhere: after each, what the screen shows must equal the
// same state drawn whole.
#include <functional>
#include <string>
#include <vector>

#include "testApp.h"

// Every frame new noise, so a strip row or a preview painted late or in the wrong place shows.
inline std::string noiseSource(int fps) {
  return "videotestsrc is-live=true pattern=snow ! video/x-raw,width=640,height=480,framerate=" +
         std::to_string(fps) + "/1";
}

struct DamageStep {
  const char* name;
  std::function<void(testApp&)> act;
};

inline std::vector<DamageStep> damageSteps() {
  const auto nearTheWrap = [](testApp& app) { app.rowIndex = app.stripHeight - 3; };
  return {
      {"rows written", [](testApp&) {}},
      {"a wrap", nearTheWrap},
      {"preview shown", [](testApp& app) { app.toggleVideoVisible(1); }},
      {"scan row moved", [](testApp& app) { app.setScanRow(100, false); }},
      {"travelling line on", [](testApp& app) { app.toggleMoveScanLine(1); }},
      {"a wrap with the line travelling", nearTheWrap},
      {"travelling line off", [](testApp& app) { app.toggleMoveScanLine(0); }},
      {"preview hidden", [](testApp& app) { app.toggleVideoVisible(0); }},
  };
}
