#include "ofStatusLine.h"

#include <utility>

namespace {

struct StatusLine {
  std::string text;
  std::function<void(const std::string&)> listener;
};

// The grabber and the snapshot reports set the status without an object to hand, and the
// window reads it: one line per program. Never destroyed, so that the exit handler, which
// runs after static objects are gone, can still read it.
StatusLine& statusLine() {
  static StatusLine* const instance = new StatusLine;
  return *instance;
}

}  // namespace

void ofSetStatusText(const std::string& text) {
  StatusLine& line = statusLine();
  line.text = text;
  // A copy: the listener may replace itself while it runs.
  const std::function<void(const std::string&)> listener = line.listener;
  if (listener) listener(text);
}

std::string ofGetStatusText() { return statusLine().text; }

void ofSetStatusListener(std::function<void(const std::string&)> listener) {
  statusLine().listener = std::move(listener);
}
