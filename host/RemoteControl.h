#pragma once
#include <QObject>

#include "ProgramOptions.h"

class QWidget;
class RemoteHttpServer;
class StripPicture;

// The remote control over HTTP as --remote starts it: the server on the main event loop,
// over the program's command layer, with the token when the address is not loopback.
class RemoteControl : public QObject {
  Q_OBJECT
public:
  // Starts listening where says, under the window root; prints the page's link, or one
  // error line and returns null when it cannot listen (the program goes on without it).
  static RemoteControl* start(const ListenAddress& where, QWidget* root);
  // The port it listens on.
  quint16 port() const;

private:
  explicit RemoteControl(QObject* parent) : QObject(parent) {}
  RemoteHttpServer* server = nullptr;
  StripPicture* strip = nullptr;
};
