/*
 * Brings the remote control up in one call. The address is parsed, the command layer and the app
 * are looked up, and a token is loaded when the address is not loopback; only then are the strip
 * picture and the HTTP server built and told to listen. A step that fails returns null before the
 * next one begins. The control is a child of the window root, so it ends with the window.
 */
#include "RemoteControl.h"

#include <QHostAddress>
#include <QWidget>
#include <cstdio>

#include "RemoteCommands.h"
#include "RemoteHttpServer.h"
#include "RemoteToken.h"
#include "StripPicture.h"
#include "ofAppRunner.h"
#include "ofLog.h"
#include "testApp.h"

// Outside any namespace, as Qt's resource macro asks: the page lives in the host library.
static void initRemoteResources() { Q_INIT_RESOURCE(remote); }

namespace {

// The address as a URL's host: an IPv6 one in brackets.
QString urlHost(const QHostAddress& address) {
  return address.protocol() == QAbstractSocket::IPv6Protocol
             ? QStringLiteral("[%1]").arg(address.toString())
             : address.toString();
}

}  // namespace

quint16 RemoteControl::port() const { return server->port(); }

RemoteControl* RemoteControl::start(const ListenAddress& where, QWidget* root) {
  initRemoteResources();
  const std::string subject = where.host + ":" + std::to_string(where.port);
  QHostAddress address;
  if (where.host == "localhost") {
    address = QHostAddress(QHostAddress::LocalHost);
  } else if (!address.setAddress(QString::fromStdString(where.host))) {
    ofLog(OF_LOG_ERROR, "remote: %s: not an IP address", subject.c_str());
    return nullptr;
  }
  RemoteCommands* commands = RemoteCommands::forWindow(root);
  auto* app = dynamic_cast<testApp*>(ofGetAppPtr());
  if (commands == nullptr || app == nullptr) return nullptr;
  QByteArray token;
  // On loopback the token stays empty, which switches off the server's token check.
  if (!address.isLoopback()) {
    std::string reason;
    if (!RemoteToken::load(RemoteToken::defaultPath(), token, reason)) {
      ofLog(OF_LOG_ERROR, "remote: %s: no token: %s", subject.c_str(), reason.c_str());
      return nullptr;
    }
  }
  auto* control = new RemoteControl(root);
  control->strip = new StripPicture(*app, control);
  control->server = new RemoteHttpServer(*commands, *control->strip, control);
  QString reason;
  if (!control->server->start(address, static_cast<quint16>(where.port), token, RemoteLimits{},
                              reason)) {
    ofLog(OF_LOG_ERROR, "remote: %s: cannot listen: %s", subject.c_str(),
          reason.toUtf8().constData());
    delete control;
    return nullptr;
  }
  // The port is read back from the server: port 0 asks for any free one, and the link must show
  // the one taken.
  const QString link = QStringLiteral("http://%1:%2/").arg(urlHost(address)).arg(control->server->port());
  const QString shown = token.isEmpty() ? link : link + QStringLiteral("?token=") + QString::fromLatin1(token);
  std::printf("Remote control: %s\n", shown.toUtf8().constData());
  // Into a pipe or file stdout is fully buffered, so without the flush the link could stay unseen.
  std::fflush(stdout);
  return control;
}
