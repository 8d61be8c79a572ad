#pragma once
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "FreeSpaceWatch.h"
#include "RemoteRateLimiter.h"

class QWidget;
class ofAppController;
class testApp;

// How a remote command ended, whatever carried it.
struct RemoteReply {
  enum class Outcome {
    Done,             // carried out; state holds the state after it
    BadArgument,      // refused before anything changed: an argument missing or out of range
    UnknownCommand,   // no command of that name
    TooManyCommands,  // the sender's commands come faster than the limit
    Unavailable,      // cannot be done now (no picture in the strip yet)
    Failed,           // tried and failed (a snapshot not written, a recording not started)
  };
  Outcome outcome = Outcome::Done;
  // Why it was refused or failed, in words for the operator; empty when done.
  QString error;
  // What the command answers: for a snapshot {"file": name}, for the others the status.
  QJsonObject result;
  bool ok() const { return outcome == Outcome::Done; }
};

// The remote control's commands and status, for every transport alike (HTTP, OSC). Each
// command runs on the main thread through the control panel's own calls, so the panel's
// check boxes follow; its arguments are checked first, so a refused command changes
// nothing. The status is read from the engine when asked; watchers of statusChanged get it
// at most ten times a second, and only while someone watches.
class RemoteCommands : public QObject {
  Q_OBJECT
public:
  using Done = std::function<void(const RemoteReply&)>;

  RemoteCommands(testApp& app, ofAppController& panel, QObject* parent = nullptr);
  // Leaves the engine's snapshot reports to nobody.
  ~RemoteCommands() override;
  RemoteCommands(const RemoteCommands&) = delete;
  RemoteCommands& operator=(const RemoteCommands&) = delete;

  // The program's one command layer, a child of the window root (made on first call from
  // its controller and the running testApp); null, with one error line, when root has no
  // controller or the application is no testApp. Every transport shares it.
  static RemoteCommands* forWindow(QWidget* root);

  // The commands by name, as the transports offer them: "snapshot", "auto-save", "preview",
  // "travelling", "record" (argument "on", a bool), "scan-line" ("line", a whole number),
  // "slit-direction" ("direction": "row" or "column"), "slit-width" ("width", 1 to 64).
  static QStringList commandNames();

  // Runs command with its arguments for the sender client (an address: the limiter's key).
  // done is called once with the reply: at once, or for a snapshot once its file is written
  // or failed; never after context is destroyed.
  void run(const QString& command, const QJsonObject& arguments, const QString& client,
           QObject* context, Done done);

  // The commands one by one, arguments already typed; each answers as run does.
  void snapshot(QObject* context, Done done);
  RemoteReply setAutoSave(bool on);
  RemoteReply setPreview(bool on);
  RemoteReply setTravelling(bool on);
  RemoteReply setRecording(bool on);
  RemoteReply setScanLine(int line);
  RemoteReply setSlitDirection(const QString& direction);
  RemoteReply setSlitWidth(int width);

  // The program's state now: camera, frame, slit, strip line, wraps, frames a second,
  // switches, recording, last snapshot, free space (see the README's API for the keys).
  QJsonObject status();

  // The limiter of commands a second per sender that run() applies.
  RemoteRateLimiter& limiter() { return rateLimiter; }

  // Most status notifications a second.
  static constexpr int kMaxNotificationsPerSecond = 10;

signals:
  // The status changed; at most kMaxNotificationsPerSecond a second, and only checked while
  // something is connected.
  void statusChanged(const QJsonObject& status);

protected:
  void connectNotify(const QMetaMethod& signal) override;

private:
  struct PendingSnapshot {
    std::string name;
    QPointer<QObject> context;
    Done done;
  };
  RemoteReply switchTo(int which, bool on, bool current);
  RemoteReply stateReply();
  void snapshotFinished(const std::string& askedName, const std::string& writtenPath,
                        const std::string& reason, bool ok);
  void checkStatus();
  double framesPerSecond();
  QJsonObject diskStatus();

  testApp& app;
  ofAppController& panel;
  RemoteRateLimiter rateLimiter;
  std::vector<PendingSnapshot> pendingSnapshots;
  // The last snapshot finished (asked for from anywhere, auto-save included).
  QString lastSnapshotName;
  QString lastSnapshotError;
  // Frames a second, from the frames counted between two readings at least a second apart.
  QElapsedTimer clock;
  qint64 sampledAtMs = 0;
  long long sampledFrames = 0;
  double rate = 0.0;
  // The snapshot folder's free space, read at most once a second.
  FreeSpaceWatch diskSpace;
  QTimer watchTimer;
  QJsonObject lastNotified;
};
