#include "ofStatusLine.h"

#include <utility>

namespace {

struct StatusLine {
  std::string text;
  std::string hover;
  bool hovering = false;
  std::function<void(const std::string&)> listener;
};

// The grabber and the snapshot reports set the status without an object to hand, and the
// window reads it: one line per program. Never destroyed, so that the exit handler, which
// runs after static objects are gone, can still read it.
StatusLine& statusLine() {
  static StatusLine* const instance = new StatusLine;
  return *instance;
}

void show(const std::string& text) {
  // A copy: the listener may replace itself while it runs.
  const std::function<void(const std::string&)> listener = statusLine().listener;
  if (listener) listener(text);
}

}  // namespace

void ofSetStatusText(const std::string& text) {
  StatusLine& line = statusLine();
  line.text = text;
  if (!line.hovering) show(text);
}

std::string ofGetStatusText() {
  const StatusLine& line = statusLine();
  return line.hovering ? line.hover : line.text;
}

void ofSetStatusHover(const std::string& text) {
  StatusLine& line = statusLine();
  if (line.hovering && line.hover == text) return;
  line.hover = text;
  line.hovering = true;
  show(text);
}

void ofEndStatusHover() {
  StatusLine& line = statusLine();
  if (!line.hovering) return;
  line.hovering = false;
  line.hover.clear();
  show(line.text);
}

void ofSetStatusListener(std::function<void(const std::string&)> listener) {
  statusLine().listener = std::move(listener);
}
