/*
 * Answers HTTP requests for the remote control. Each request goes through handleRequest():
 * allowed() checks Host, Origin and token and writes the refusal itself, and only what passes
 * reaches route(), which picks a handler by path and method. Short replies go out in one send;
 * file downloads and the event stream write their own head and then keep feeding the socket from
 * Qt signals tied to its lifetime. Commands and the strip answer through callbacks. start() must
 * have succeeded first, since the checks use the address, port and token it stores.
 */
#include "RemoteHttpServer.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <memory>

#include "RemoteCommands.h"
#include "RemoteFiles.h"
#include "RemoteHttpReply.h"
#include "RemoteListener.h"
#include "RemoteToken.h"
#include "StripPicture.h"
#include "ofUtils.h"

using RemoteHttpReply::refuse;
using RemoteHttpReply::send;

namespace {

using Method = QHttpServerRequest::Method;

// A slow reader of events or files is let fall this far behind before it is dropped.
const qint64 kMaxUnsentEventBytes = 256 * 1024;
// Both the read size and the refill mark of a download: reading stops once this much is unsent, so
// under two chunks (512 KiB) are buffered.
const qint64 kFileChunkBytes = 256 * 1024;

QByteArray json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

int statusOf(RemoteReply::Outcome outcome) {
  switch (outcome) {
    case RemoteReply::Outcome::Done: return 200;
    case RemoteReply::Outcome::BadArgument: return 400;
    case RemoteReply::Outcome::UnknownCommand: return 404;
    case RemoteReply::Outcome::TooManyCommands: return 429;
    case RemoteReply::Outcome::Unavailable: return 409;
    case RemoteReply::Outcome::Failed: return 500;
  }
  return 500;
}

// Sends the file in chunks as the connection takes them, so that a long strip of
// gigabytes never sits in memory.
void sendFile(QTcpSocket* socket, const RemoteFiles::Entry& entry) {
  // Shared with feed, whose copy in the signal connection keeps the file open until the socket is
  // destroyed.
  auto file = std::make_shared<QFile>(QString::fromStdString(entry.path));
  if (!file->open(QIODevice::ReadOnly)) {
    refuse(socket, 404, QStringLiteral("%1 cannot be read: %2").arg(entry.name, file->errorString()));
    return;
  }
  QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                    QByteArray::number(file->size()) +
                    "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
                    "Content-Disposition: attachment; filename=\"" +
                    entry.name.toLatin1() + "\"\r\n\r\n";
  socket->write(head);
  RemoteConnectionGuard::markStreaming(socket);
  auto feed = [socket, file] {
    while (socket->bytesToWrite() < kFileChunkBytes && !file->atEnd()) {
      const QByteArray chunk = file->read(kFileChunkBytes);
      // Nothing read before the end is a read error. Content-Length is already promised, so the
      // connection is cut to show the client that the file is incomplete.
      if (chunk.isEmpty()) {
        socket->abort();
        return;
      }
      socket->write(chunk);
    }
    // Waits for the buffer to drain as well. An empty file ends here too: the first call still
    // sees the head unsent, and the bytesWritten it causes closes the connection.
    if (file->atEnd() && socket->bytesToWrite() == 0) socket->disconnectFromHost();
  };
  // The socket is also the context object, so the connection goes away with it and feed never runs
  // on a deleted socket.
  QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
  feed();
}

}  // namespace

RemoteHttpServer::RemoteHttpServer(RemoteCommands& remote, StripPicture& picture, QObject* parent)
    : QAbstractHttpServer(parent), commands(remote), strip(picture) {}

bool RemoteHttpServer::start(const QHostAddress& at, quint16 port, const QByteArray& secret,
                             const RemoteLimits& limits, QString& reason) {
  listener = new RemoteListener(limits, this);
  if (!listener->listen(at, port)) {
    reason = listener->errorString();
    delete listener;
    listener = nullptr;
    return false;
  }
  address = at;
  // The real port, also when 0 was asked for; hostIsOurs() compares against it.
  listenPort = listener->serverPort();
  token = secret;
  // Comes last, so that the address, port and token are set before connections reach the HTTP
  // server.
  bind(listener);
  return true;
}

int RemoteHttpServer::connections() const { return listener ? listener->connections() : 0; }

bool RemoteHttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  if (allowed(request, socket)) route(request, socket);
  // True even after a refusal, as that was a reply too; false would have Qt call missingHandler()
  // for a second one.
  return true;
}

void RemoteHttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  refuse(socket, 404, QStringLiteral("nothing at %1").arg(request.url().path()));
}

// A Host of a loopback server must name loopback: a page of another site whose name was
// made to point here (DNS rebinding) names its own.
bool RemoteHttpServer::hostIsOurs(const QByteArray& host) const {
  if (!address.isLoopback()) return true;
  const QByteArray port = ':' + QByteArray::number(listenPort);
  for (const QByteArray& name : {QByteArray("127.0.0.1"), QByteArray("localhost"),
                                QByteArray("[::1]"), address.toString().toLatin1()}) {
    if (host == name + port) return true;
  }
  return false;
}

// The token on a network address, and on every address a request of this site alone.
bool RemoteHttpServer::allowed(const QHttpServerRequest& request, QTcpSocket* socket) {
  const QByteArray host = request.value("Host");
  if (!hostIsOurs(host)) {
    refuse(socket, 403, QStringLiteral("Host \"%1\" is not this server").arg(QString::fromLatin1(host)));
    return false;
  }
  const QByteArray origin = request.value("Origin");
  if ((!origin.isEmpty() && origin != "http://" + host) ||
      request.value("Sec-Fetch-Site") == "cross-site") {
    refuse(socket, 403, QStringLiteral("a request from another site (Origin \"%1\")")
                            .arg(QString::fromLatin1(origin)));
    return false;
  }
  if (token.isEmpty()) return true;
  const QByteArray authorization = request.value("Authorization");
  if (authorization.startsWith("Bearer ") && RemoteToken::matches(authorization.mid(7), token))
    return true;
  // The page alone may be opened with the token in its link, once; it keeps it itself.
  const QString path = request.url().path();
  if (request.method() == Method::Get && path == QLatin1String("/") &&
      RemoteToken::matches(request.query().queryItemValue(QStringLiteral("token")).toLatin1(),
                           token))
    return true;
  refuse(socket, 401,
         authorization.isEmpty() ? QStringLiteral("no token (open the link the program printed)")
                                 : QStringLiteral("wrong token"),
         false, {{"WWW-Authenticate", "Bearer"}});
  return false;
}

void RemoteHttpServer::route(const QHttpServerRequest& request, QTcpSocket* socket) {
  const QString path = request.url().path();
  const bool get = request.method() == Method::Get;
  const QString api = QStringLiteral("/api/");
  if (path.startsWith(api) && RemoteCommands::commandNames().contains(path.mid(api.size()))) {
    if (request.method() != Method::Post) {
      refuse(socket, 405, QStringLiteral("%1 takes POST").arg(path), false, {{"Allow", "POST"}});
      return;
    }
    runCommand(path.mid(api.size()), request, socket);
    return;
  }
  const bool known = path == QLatin1String("/") || path == QLatin1String("/api/status") ||
                     path == QLatin1String("/api/events") ||
                     path == QLatin1String("/api/strip.png") ||
                     path == QLatin1String("/api/files") ||
                     path.startsWith(QLatin1String("/api/files/"));
  // Path before method: an unknown path is a 404 whatever the method, and 405 is left for paths
  // that exist.
  if (!known) {
    refuse(socket, 404, QStringLiteral("nothing at %1").arg(path));
    return;
  }
  if (!get) {
    refuse(socket, 405, QStringLiteral("%1 takes GET").arg(path), false, {{"Allow", "GET"}});
    return;
  }
  if (path == QLatin1String("/")) servePage(socket);
  if (path == QLatin1String("/api/status")) send(socket, 200, "application/json", json(commands.status()));
  if (path == QLatin1String("/api/events")) streamEvents(socket);
  if (path == QLatin1String("/api/strip.png")) serveStrip(socket);
  if (path == QLatin1String("/api/files")) serveFiles(socket);
  if (path.startsWith(QLatin1String("/api/files/")))
    serveFile(path.mid(QStringLiteral("/api/files/").size()), socket);
}

void RemoteHttpServer::servePage(QTcpSocket* socket) {
  QFile page(QStringLiteral(":/remote/index.html"));
  if (!page.open(QIODevice::ReadOnly)) {
    refuse(socket, 500, QStringLiteral("the page is missing from the program's resources"));
    return;
  }
  // The page runs its own script and nothing from anywhere else.
  send(socket, 200, "text/html; charset=utf-8", page.readAll(),
       {{"Content-Security-Policy",
         "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
         "img-src blob: data:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'"}});
}

void RemoteHttpServer::serveStrip(QTcpSocket* socket) {
  strip.request(socket, [socket](const QByteArray& png) {
    // No bytes means no picture, told as a conflict with the present state and not as an empty
    // image.
    if (png.isEmpty()) {
      refuse(socket, 409, QStringLiteral("the strip holds no picture yet"));
      return;
    }
    send(socket, 200, "image/png", png);
  });
}

void RemoteHttpServer::serveFiles(QTcpSocket* socket) {
  const QJsonArray files = RemoteFiles::toJson(RemoteFiles::list(ofDataFolder()));
  send(socket, 200, "application/json", json(QJsonObject{{QStringLiteral("files"), files}}));
}

void RemoteHttpServer::serveFile(const QString& name, QTcpSocket* socket) {
  RemoteFiles::Entry entry;
  if (!RemoteFiles::find(ofDataFolder(), name, entry)) {
    // Cut to 100 characters, since the client chose the name and it goes into the log and the
    // reply.
    refuse(socket, 404, QStringLiteral("no file \"%1\" in the listing").arg(name.left(100)));
    return;
  }
  sendFile(socket, entry);
}

// The status as server-sent events: now, and at every change (at most ten a second).
void RemoteHttpServer::streamEvents(QTcpSocket* socket) {
  // No Content-Length: the stream has no set end, so the closing of the connection marks it.
  socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
  RemoteConnectionGuard::markStreaming(socket);
  auto push = [socket](const QJsonObject& status) {
    // Measured before each push: a client that stopped reading is cut off once more than 256 KiB
    // wait, instead of the buffer growing with each change.
    if (socket->bytesToWrite() > kMaxUnsentEventBytes) {
      socket->abort();
      return;
    }
    // The blank line ends an event; compact JSON has no line breaks, so one data line holds it
    // whole.
    socket->write("data: " + json(status) + "\n\n");
  };
  // Pushed once by hand, so a new client has the status before the first change. In the connect
  // below the socket is the context, which ends the pushes with it.
  push(commands.status());
  connect(&commands, &RemoteCommands::statusChanged, socket, push);
}

void RemoteHttpServer::runCommand(const QString& command, const QHttpServerRequest& request,
                                  QTcpSocket* socket) {
  QJsonObject arguments;
  const QByteArray body = request.body();
  // An empty or blank body is a command without arguments; anything else must be declared as JSON
  // and be an object.
  if (!body.trimmed().isEmpty()) {
    if (!request.value("Content-Type").startsWith("application/json")) {
      refuse(socket, 415, QStringLiteral("a command's body is JSON (Content-Type: application/json)"));
      return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A parse error leaves a null document, so this one test catches both broken JSON and valid
    // JSON such as [1]; the error code then tells them apart.
    if (!document.isObject()) {
      refuse(socket, 400, error.error != QJsonParseError::NoError
                              ? QStringLiteral("the body is no JSON: %1").arg(error.errorString())
                              : QStringLiteral("the body is no JSON object"));
      return;
    }
    arguments = document.object();
  } else if (!request.value("Origin").isEmpty() &&
             !request.value("Content-Type").startsWith("application/json")) {
    // A page's form could send an empty body across sites: a browser's command says JSON.
    refuse(socket, 415, QStringLiteral("a command's body is JSON (Content-Type: application/json)"));
    return;
  }
  // Without the port, so several connections from one host give the same client name.
  const QString client = request.remoteAddress().toString();
  // The command may finish after the client has left; the QPointer is null once the socket is
  // deleted, and the reply is dropped.
  QPointer<QTcpSocket> guarded(socket);
  commands.run(command, arguments, client, socket, [guarded](const RemoteReply& reply) {
    if (guarded == nullptr) return;
    if (!reply.ok()) {
      const int status = statusOf(reply.outcome);
      refuse(guarded, status, reply.error, false,
             status == 429 ? RemoteHttpReply::Headers{{"Retry-After", "1"}}
                           : RemoteHttpReply::Headers{});
      return;
    }
    send(guarded, 200, "application/json", json(reply.result));
  });
}
