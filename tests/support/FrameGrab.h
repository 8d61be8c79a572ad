#pragma once
#include <QImage>
#include <functional>

class BasicOpenGLView;
class testApp;

// Runs the event loop until done() holds or ms milliseconds pass; done()'s last answer.
bool runEventsUntil(const std::function<bool()>& done, int ms = 10000);
// Runs the event loop for ms milliseconds.
void runEventsFor(int ms);
// Runs the event loop until the engine has taken rows more camera frames since the call
// (false after ms milliseconds).
bool waitForNewFrames(const testApp& app, int rows = 1, int ms = 10000);
// The view's picture as the next render draws it, without a tick in between, in format.
QImage grabView(BasicOpenGLView& view, QImage::Format format);
