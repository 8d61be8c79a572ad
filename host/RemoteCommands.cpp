/*
 * Turns named commands with JSON arguments into calls on the control panel, and gathers the
 * engine's state into one JSON object that serves both as the reply and as the status watchers
 * get. A command passes a name check, then the sender's rate limit, then its argument checks, and
 * only then reaches the panel. Switch and slit commands answer at once with the state read back
 * afterwards. A snapshot's reply instead waits in a list until the engine reports a file under the
 * same name. A timer compares successive states while someone listens, and it shares the
 * frame-rate sample and the disk reading with direct status requests.
 */
#include "RemoteCommands.h"

#include <QJsonValue>
#include <QMetaMethod>
#include <filesystem>

#include <QWidget>

#include "Slit.h"
#include "ofAppController.h"
#include "ofAppRunner.h"
#include "ofLog.h"
#include "ofStatusLine.h"
#include "ofUtils.h"
#include "testApp.h"

namespace {

using Outcome = RemoteReply::Outcome;
using Switch = ofAppController::Switch;

// Interval of the watch timer: at 10 notifications a second this is 1000 / 10 = 100 ms.
const int kNotifyEveryMs = 1000 / RemoteCommands::kMaxNotificationsPerSecond;
// Frames a second are counted over at least this long.
const qint64 kRateSpanMs = 1000;

RemoteReply refused(Outcome outcome, const QString& why) {
  RemoteReply reply;
  reply.outcome = outcome;
  reply.error = why;
  return reply;
}

// The bool argument "on": JSON true or false, nothing else.
bool takeOn(const QJsonObject& arguments, bool& on, QString& error) {
  // A missing key gives an undefined value, which is no bool either, so an absent "on", 1 and
  // "true" all end in the same error.
  const QJsonValue value = arguments.value(QStringLiteral("on"));
  if (!value.isBool()) {
    error = QStringLiteral("\"on\" must be true or false");
    return false;
  }
  on = value.toBool();
  return true;
}

// A whole-number argument: a JSON number with no fraction, within int.
bool takeWhole(const QJsonObject& arguments, const QString& key, int& number, QString& error) {
  const QJsonValue value = arguments.value(key);
  const double asDouble = value.toDouble();
  if (!value.isDouble() || asDouble != static_cast<double>(static_cast<long long>(asDouble)) ||
      asDouble < -2147483648.0 || asDouble > 2147483647.0) {
    error = QStringLiteral("\"%1\" must be a whole number").arg(key);
    return false;
  }
  // The range test above makes this conversion exact.
  number = static_cast<int>(asDouble);
  return true;
}

}  // namespace

RemoteCommands::RemoteCommands(testApp& application, ofAppController& controller, QObject* parent)
    : QObject(parent), app(application), panel(controller) {
  // The clock starts and the frame count is taken together, with sampledAtMs still 0, so the first
  // rate covers the time since construction and not frames scanned earlier.
  clock.start();
  sampledFrames = app.framesScanned();
  // The handler holds a bare this, so it must not outlive this object; the destructor clears it.
  app.snapshotFinished = [this](const SnapshotWriter::Result& result) {
    snapshotFinished(result.fileName, result.writtenPath, result.reason, result.ok);
  };
  // Only the interval is set here; connectNotify starts the timer once statusChanged gets a
  // listener.
  watchTimer.setInterval(kNotifyEveryMs);
  connect(&watchTimer, &QTimer::timeout, this, &RemoteCommands::checkStatus);
}

RemoteCommands::~RemoteCommands() { app.snapshotFinished = nullptr; }

RemoteCommands* RemoteCommands::forWindow(QWidget* root) {
  // The object made below is a direct child of root, so later calls find it here. A second one
  // would take over the engine's snapshot handler from the first.
  if (auto* made = root->findChild<RemoteCommands*>(QString(), Qt::FindDirectChildrenOnly))
    return made;
  auto* panel = root->findChild<ofAppController*>();
  auto* app = dynamic_cast<testApp*>(ofGetAppPtr());
  if (panel == nullptr || app == nullptr) {
    ofLog(OF_LOG_ERROR, "remote: %s: the remote control needs the program's panel",
          root->objectName().toUtf8().constData());
    return nullptr;
  }
  return new RemoteCommands(*app, *panel, root);
}

QStringList RemoteCommands::commandNames() {
  // run() admits only these names. A name added here needs a branch there too, or it falls through
  // to the "on" commands and done is never called.
  return {QStringLiteral("snapshot"),       QStringLiteral("auto-save"),
          QStringLiteral("preview"),        QStringLiteral("travelling"),
          QStringLiteral("record"),         QStringLiteral("scan-line"),
          QStringLiteral("slit-direction"), QStringLiteral("slit-width")};
}

void RemoteCommands::run(const QString& command, const QJsonObject& arguments,
                         const QString& client, QObject* context, Done done) {
  // Names are checked before the limiter, so an unknown command does not reach it; a known command
  // with bad arguments does.
  if (!commandNames().contains(command)) {
    done(refused(Outcome::UnknownCommand, QStringLiteral("no command \"%1\"").arg(command)));
    return;
  }
  if (!rateLimiter.allow(client.toStdString())) {
    done(refused(Outcome::TooManyCommands,
                 QStringLiteral("more commands a second than the remote control takes")));
    return;
  }
  // Handled apart from the others because its reply may come later: done is moved on to be kept.
  if (command == QLatin1String("snapshot")) {
    snapshot(context, std::move(done));
    return;
  }
  QString error;
  if (command == QLatin1String("scan-line") || command == QLatin1String("slit-width")) {
    const bool line = command == QLatin1String("scan-line");
    int number = 0;
    if (!takeWhole(arguments, line ? QStringLiteral("line") : QStringLiteral("width"), number,
                   error)) {
      done(refused(Outcome::BadArgument, error));
      return;
    }
    done(line ? setScanLine(number) : setSlitWidth(number));
    return;
  }
  if (command == QLatin1String("slit-direction")) {
    const QJsonValue direction = arguments.value(QStringLiteral("direction"));
    // Only the JSON type is checked here; setSlitDirection checks the word itself.
    done(direction.isString()
             ? setSlitDirection(direction.toString())
             : refused(Outcome::BadArgument, QStringLiteral("\"direction\" must be \"row\" or "
                                                            "\"column\"")));
    return;
  }
  // The names left at this point are the four switches, which all take "on".
  bool on = false;
  if (!takeOn(arguments, on, error)) {
    done(refused(Outcome::BadArgument, error));
    return;
  }
  // The name was checked against the list at the top, so exactly one of these four lines matches
  // and done is called once.
  if (command == QLatin1String("auto-save")) done(setAutoSave(on));
  if (command == QLatin1String("preview")) done(setPreview(on));
  if (command == QLatin1String("travelling")) done(setTravelling(on));
  if (command == QLatin1String("record")) done(setRecording(on));
}

void RemoteCommands::snapshot(QObject* context, Done done) {
  panel.takeCapture();
  // Read right after the capture call: this name is the key by which snapshotFinished later
  // matches the engine's report to this request.
  const std::string name = app.lastSnapshotAsked;
  if (name.empty()) {
    done(refused(Outcome::Unavailable, QStringLiteral("the strip holds no picture yet")));
    return;
  }
  // The QPointer turns null when context is destroyed, which is how the reply is dropped. A null
  // context given here therefore never hears an answer.
  pendingSnapshots.push_back({name, QPointer<QObject>(context), std::move(done)});
}

// The oldest snapshot waiting under the name it was asked for hears how it went.
void RemoteCommands::snapshotFinished(const std::string& askedName, const std::string& writtenPath,
                                      const std::string& reason, bool ok) {
  // Clients get the bare file name, without the folder: "/a/b/x.png" becomes "x.png".
  const QString written =
      QString::fromStdString(std::filesystem::path(writtenPath).filename().string());
  // Recorded before the search, since a snapshot that nobody asked for through run() matches no
  // waiting entry but still shows in the status. A success clears the last error, a failure the
  // last name.
  lastSnapshotName = ok ? written : QString();
  lastSnapshotError = ok ? QString() : QString::fromStdString(reason);
  for (auto it = pendingSnapshots.begin(); it != pendingSnapshots.end(); ++it) {
    if (it->name != askedName) continue;
    // Moved out and erased before done is called: done may ask for another snapshot, and growing
    // the vector would invalidate the iterator. One report answers one entry, so two requests
    // under the same name need two reports.
    PendingSnapshot pending = std::move(*it);
    pendingSnapshots.erase(it);
    if (pending.context == nullptr) return;
    RemoteReply reply;
    if (ok) {
      reply.result.insert(QStringLiteral("file"), written);
    } else {
      reply = refused(Outcome::Failed, QString::fromStdString(reason));
    }
    pending.done(reply);
    return;
  }
}

RemoteReply RemoteCommands::setAutoSave(bool on) {
  panel.setSwitch(Switch::AutoSave, on);
  return stateReply();
}

RemoteReply RemoteCommands::setPreview(bool on) {
  panel.setSwitch(Switch::Preview, on);
  return stateReply();
}

RemoteReply RemoteCommands::setTravelling(bool on) {
  panel.setSwitch(Switch::Travelling, on);
  return stateReply();
}

// A recording that could not start says why in the status line.
RemoteReply RemoteCommands::setRecording(bool on) {
  panel.setSwitch(Switch::Recording, on);
  // The panel call returns nothing used here, so the engine's own flag tells whether the switch
  // took effect, for stopping as well as for starting.
  if (app.bRecording != on) {
    return refused(Outcome::Failed, QString::fromStdString(ofGetStatusText()));
  }
  return stateReply();
}

RemoteReply RemoteCommands::setScanLine(int line) {
  // The limit follows the slit's direction: with a 640 x 480 frame a row slit takes 0 to 479, a
  // column slit 0 to 639. The same number can thus be valid before a change of direction and
  // refused after it.
  const bool column = app.columnSlit();
  const int lines = column ? app.camWidth : app.camHeight;
  if (line < 0 || line >= lines) {
    return refused(Outcome::BadArgument,
                   QStringLiteral("\"line\" must be a %1 of the frame, 0 to %2")
                       .arg(column ? QStringLiteral("column") : QStringLiteral("row"))
                       .arg(lines - 1));
  }
  panel.chooseScanLine(line);
  return stateReply();
}

RemoteReply RemoteCommands::setSlitDirection(const QString& direction) {
  // The comparison is exact, so "Row" or an empty string is refused; below, anything but "column"
  // can then only mean a row.
  if (direction != QLatin1String("row") && direction != QLatin1String("column")) {
    return refused(Outcome::BadArgument,
                   QStringLiteral("\"direction\" must be \"row\" or \"column\""));
  }
  panel.chooseColumnSlit(direction == QLatin1String("column"));
  return stateReply();
}

RemoteReply RemoteCommands::setSlitWidth(int width) {
  if (width < 1 || width > Slit::kMaxWidth) {
    return refused(Outcome::BadArgument,
                   QStringLiteral("\"width\" must be 1 to %1").arg(Slit::kMaxWidth));
  }
  panel.chooseSlitWidth(width);
  return stateReply();
}

// Must be called after the panel has acted, since the status is read at this moment.
RemoteReply RemoteCommands::stateReply() {
  RemoteReply reply;
  reply.result = status();
  return reply;
}

// Not const: reading the status may also move the frame-rate sample on and refresh the disk
// reading.
QJsonObject RemoteCommands::status() {
  const bool column = app.columnSlit();
  QJsonObject camera{{QStringLiteral("open"), app.grabber.bGrabberInited},
                     {QStringLiteral("name"), QString::fromStdString(app.grabber.deviceName)}};
  QJsonObject frame{{QStringLiteral("width"), app.camWidth},
                    {QStringLiteral("height"), app.camHeight}};
  QJsonObject slit{
      {QStringLiteral("direction"), column ? QStringLiteral("column") : QStringLiteral("row")},
      {QStringLiteral("width"), app.slitWidth},
      {QStringLiteral("scanLine"), app.scanLine(app.slitDirection)}};
  QJsonObject strip{{QStringLiteral("width"), app.stripWidth},
                    {QStringLiteral("height"), app.stripHeight},
                    {QStringLiteral("line"), app.rowIndex},
                    {QStringLiteral("wraps"), static_cast<double>(app.wrapsSoFar())}};
  // Outside a recording the line count is 0 and the file name empty, whatever the recorder still
  // holds.
  QJsonObject recording{
      {QStringLiteral("on"), app.bRecording},
      {QStringLiteral("lines"), static_cast<double>(app.bRecording ? app.recorder.lines() : 0)},
      {QStringLiteral("file"),
       app.bRecording ? QString::fromStdString(app.recorder.pictureName()) : QString()}};
  QJsonObject snapshot{{QStringLiteral("file"), lastSnapshotName},
                       {QStringLiteral("error"), lastSnapshotError}};
  return {{QStringLiteral("camera"), camera},
          {QStringLiteral("frame"), frame},
          {QStringLiteral("slit"), slit},
          {QStringLiteral("strip"), strip},
          {QStringLiteral("framesPerSecond"), framesPerSecond()},
          {QStringLiteral("autoSave"), app.bAutoSave},
          {QStringLiteral("preview"), app.bVideoVisible},
          {QStringLiteral("travelling"), app.bMoveScanLine},
          {QStringLiteral("recording"), recording},
          {QStringLiteral("lastSnapshot"), snapshot},
          {QStringLiteral("disk"), diskStatus()},
          {QStringLiteral("statusLine"), QString::fromStdString(ofGetStatusText())}};
}

// Over the span since the last reading, once it is a second long; the first reading counts
// from the start.
double RemoteCommands::framesPerSecond() {
  const qint64 now = clock.elapsed();
  const qint64 span = now - sampledAtMs;
  // Sooner than a second after the last sample, the previous rate is returned, 0 before the first
  // one. All readers share the sample, so frequent requests do not shorten the span. 45 frames in
  // 1500 ms give 45 * 1000 / 1500 = 30.
  if (span >= kRateSpanMs) {
    const long long frames = app.framesScanned();
    rate = static_cast<double>(frames - sampledFrames) * 1000.0 / static_cast<double>(span);
    sampledFrames = frames;
    sampledAtMs = now;
  }
  // Rounded to a tenth (29.97 becomes 30.0), so smaller wobbles do not make the status differ in
  // checkStatus.
  return static_cast<double>(qRound(rate * 10.0)) / 10.0;
}

QJsonObject RemoteCommands::diskStatus() {
  const FreeSpaceWatch::Reading& space = diskSpace.check(ofDataFolder());
  QJsonObject disk{{QStringLiteral("known"), space.known},
                   {QStringLiteral("autoSavePaused"), app.autoSavePaused()}};
  // Without a reading the two keys are left out, so a client must look at "known" first.
  if (space.known) {
    disk.insert(QStringLiteral("freeBytes"), static_cast<double>(space.freeBytes));
    disk.insert(QStringLiteral("low"), space.low);
  }
  return disk;
}

void RemoteCommands::connectNotify(const QMetaMethod& signal) {
  if (signal == QMetaMethod::fromSignal(&RemoteCommands::statusChanged) && !watchTimer.isActive()) {
    // An empty object never equals a status, so the first tick always notifies. A listener that
    // joins while the timer runs waits for the next change instead.
    lastNotified = QJsonObject();
    watchTimer.start();
  }
}

// Stops looking once nobody watches any more.
void RemoteCommands::checkStatus() {
  // Disconnecting does not stop the timer itself; the next tick finds no listener and does, and a
  // later connection starts it again.
  if (!isSignalConnected(QMetaMethod::fromSignal(&RemoteCommands::statusChanged))) {
    watchTimer.stop();
    return;
  }
  QJsonObject now = status();
  if (now == lastNotified) return;
  lastNotified = now;
  emit statusChanged(now);
}
