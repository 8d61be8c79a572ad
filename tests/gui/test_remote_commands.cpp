// The remote control's commands on the program's real window and engine: each command's
// effect on the engine and on the panel's check boxes, refusals that change nothing, the
// snapshot's late answer, the status, and its throttled notifications.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QJsonObject>
#include <filesystem>
#include <optional>

#include "LiveProgramTest.h"
#include "RemoteCommands.h"
#include "RemoteRateLimiter.h"
#include "ofAppController.h"

namespace fs = std::filesystem;

namespace {

// Drives RemoteCommands directly, with no network between, and compares up to three views of a
// change: the engine's fields, the panel's widgets, and the JSON in the reply or in status(). The
// fixture builds the commands object on the running program and its panel, and run() turns the
// callback interface into a plain call by pumping events until the answer arrives. Tests on the
// fixture wait for frames first, so the engine is already working when a command reaches it. The
// rate limiter is also tested alone at the end, on times handed to it.
class RemoteCommandsTest : public LiveProgramTest {
protected:
  void SetUp() override {
    // A fatal assertion in the base SetUp only returns from that function, so the check that
    // follows must stop here too; otherwise program could be used half built.
    LiveProgramTest::SetUp();
    if (HasFatalFailure()) return;
    auto* panel = program->root->findChild<ofAppController*>();
    ASSERT_NE(panel, nullptr);
    commands = std::make_unique<RemoteCommands>(*app, *panel);
  }
  // Runs command and waits for its one answer.
  RemoteReply run(const QString& command, const QJsonObject& arguments = {},
                  const QString& client = QStringLiteral("test")) {
    // Empty until the callback has run, which keeps "no answer yet" apart from an answer that
    // reports failure.
    std::optional<RemoteReply> answer;
    int answers = 0;
    // Ties the callback to this call: once context is destroyed on return, a late answer is
    // dropped instead of writing to locals that are gone.
    QObject context;
    commands->run(command, arguments, client, &context, [&](const RemoteReply& reply) {
      answer = reply;
      ++answers;
    });
    // A snapshot is answered only after its file is written, so events must run here before the
    // reply can be read.
    runEventsUntil([&] { return answer.has_value(); });
    // Fails both for 0, when the wait ended without an answer, and for 2, when a command answered
    // twice.
    EXPECT_EQ(answers, 1) << command.toStdString();
    // The stand-by reply lets callers read outcome and error without testing for emptiness; the
    // count above has already failed the test by then.
    return answer.value_or(
        RemoteReply{RemoteReply::Outcome::Failed, QStringLiteral("no answer"), {}});
  }

  // As a member of the derived fixture it is destroyed before the members of LiveProgramTest.
  std::unique_ptr<RemoteCommands> commands;
};

}  // namespace

TEST_F(RemoteCommandsTest, EachSwitchMovesTheEngineAndItsCheckBoxBothWays) {
  ASSERT_TRUE(waitForNewFrames(*app, 1));
  // Each row pairs a command with its check box, a reader for the engine's flag and the flag's key
  // in the reply. The lambdas read the engine when called, so one row serves for both on and off.
  struct {
    const char* command;
    const char* box;
    std::function<bool()> engine;
    const char* statusKey;
  } switches[] = {
      {"auto-save", "toggleAutoSave", [&] { return app->bAutoSave; }, "autoSave"},
      {"preview", "toggleVideoVisible", [&] { return app->bVideoVisible; }, "preview"},
      {"travelling", "toggleMoveScanLine", [&] { return app->bMoveScanLine; }, "travelling"},
      {"record", "toggleRecording", [&] { return app->bRecording; }, ""},
  };
  for (const auto& s : switches) {
    // On comes first because auto-save and preview start off; the opposite order would begin with
    // a command that changes nothing.
    for (bool on : {true, false}) {
      const RemoteReply reply = run(QString::fromLatin1(s.command), {{"on", on}});
      ASSERT_TRUE(reply.ok()) << s.command << ": " << reply.error.toStdString();
      EXPECT_EQ(s.engine(), on) << s.command;
      EXPECT_EQ(ticked(s.box), on) << s.command << ": the panel follows";
      // An empty key marks record, whose state is nested as recording.on instead of being a flag
      // at the top level.
      if (*s.statusKey != '\0')
        EXPECT_EQ(reply.result.value(QLatin1String(s.statusKey)).toBool(), on) << s.command;
      else
        EXPECT_EQ(reply.result["recording"].toObject()["on"].toBool(), on);
    }
  }
  // The menu item mirrors its check box, as for a click.
  run(QStringLiteral("preview"), {{"on", true}});
  EXPECT_TRUE(
      program->root->findChild<QAction*>(QStringLiteral("actionVideoVisible"))->isChecked());
}

TEST_F(RemoteCommandsTest, RecordingReportsItsLinesAndFileWhileOn) {
  ASSERT_TRUE(waitForNewFrames(*app, 1));
  ASSERT_TRUE(run(QStringLiteral("record"), {{"on", true}}).ok());
  ASSERT_TRUE(waitForNewFrames(*app, 5));
  // Read while recording is still on, since that is when the line count and file name are
  // expected.
  const QJsonObject recording = commands->status()["recording"].toObject();
  EXPECT_TRUE(recording["on"].toBool());
  // Five frames have passed, but only three lines are asked for, so the test does not depend on
  // one line being counted for each frame.
  EXPECT_GE(recording["lines"].toInt(), 3);
  EXPECT_TRUE(recording["file"].toString().startsWith(QStringLiteral("strip_")));
  EXPECT_TRUE(recording["file"].toString().endsWith(QStringLiteral("_long.png")));
  ASSERT_TRUE(run(QStringLiteral("record"), {{"on", false}}).ok());
}

TEST_F(RemoteCommandsTest, ScanLineAndSlitGoThroughThePanel) {
  ASSERT_TRUE(waitForNewFrames(*app, 1));
  RemoteReply reply = run(QStringLiteral("scan-line"), {{"line", 100}});
  ASSERT_TRUE(reply.ok()) << reply.error.toStdString();
  // Rows and columns have separate fields. The same command sets scanRow here and scanColumn at
  // the end, according to the direction in force.
  EXPECT_EQ(app->scanRow, 100);
  EXPECT_EQ(reply.result["slit"].toObject()["scanLine"].toInt(), 100);

  reply = run(QStringLiteral("slit-width"), {{"width", 4}});
  ASSERT_TRUE(reply.ok()) << reply.error.toStdString();
  EXPECT_EQ(app->slitWidth, 4);
  EXPECT_TRUE(program->root->findChild<QAction*>(QStringLiteral("actionSlitWidth4"))->isChecked());

  reply = run(QStringLiteral("slit-direction"), {{"direction", "column"}});
  ASSERT_TRUE(reply.ok()) << reply.error.toStdString();
  EXPECT_EQ(app->slitDirection, SlitDirection::Column);
  EXPECT_TRUE(program->root->findChild<QAction*>(QStringLiteral("actionSlitColumn"))->isChecked());
  EXPECT_EQ(reply.result["slit"].toObject()["direction"].toString(), QStringLiteral("column"));
  // A column slit's scan line is a column: 600 fits a 640-wide frame.
  reply = run(QStringLiteral("scan-line"), {{"line", 600}});
  ASSERT_TRUE(reply.ok()) << reply.error.toStdString();
  EXPECT_EQ(app->scanColumn, 600);
}

TEST_F(RemoteCommandsTest, BadArgumentsAreRefusedAndChangeNothing) {
  ASSERT_TRUE(waitForNewFrames(*app, 1));
  using Outcome = RemoteReply::Outcome;
  // The last field is a fragment looked for inside the error, so a row may give just the telling
  // part, such as "0 to 479". The numbers sit just outside the limits: 480 and -1 for a line, 0
  // and 65 for a width. 1e12 has no fraction but exceeds what a 32-bit int holds, and gets the
  // same message as 10.5. A missing argument reads the same as one of the wrong type.
  struct {
    const char* command;
    QJsonObject arguments;
    Outcome outcome;
    const char* says;
  } cases[] = {
      {"no-such-command", {}, Outcome::UnknownCommand, "no command \"no-such-command\""},
      {"auto-save", {}, Outcome::BadArgument, "\"on\" must be true or false"},
      {"auto-save", {{"on", 1}}, Outcome::BadArgument, "\"on\" must be true or false"},
      {"preview", {{"on", "yes"}}, Outcome::BadArgument, "\"on\" must be true or false"},
      {"scan-line",
       {{"line", 480}},
       Outcome::BadArgument,
       "\"line\" must be a row of the frame, 0 to 479"},
      {"scan-line", {{"line", -1}}, Outcome::BadArgument, "0 to 479"},
      {"scan-line", {{"line", 10.5}}, Outcome::BadArgument, "\"line\" must be a whole number"},
      {"scan-line", {{"line", "10"}}, Outcome::BadArgument, "\"line\" must be a whole number"},
      {"scan-line", {{"line", 1e12}}, Outcome::BadArgument, "\"line\" must be a whole number"},
      {"slit-width", {{"width", 0}}, Outcome::BadArgument, "\"width\" must be 1 to 64"},
      {"slit-width", {{"width", 65}}, Outcome::BadArgument, "\"width\" must be 1 to 64"},
      {"slit-direction",
       {{"direction", "diagonal"}},
       Outcome::BadArgument,
       "\"row\" or \"column\""},
      {"slit-direction", {}, Outcome::BadArgument, "\"row\" or \"column\""},
  };
  // Remembered rather than written as a number, so the test does not depend on which row the
  // engine starts with.
  const int row = app->scanRow;
  for (const auto& c : cases) {
    const RemoteReply reply = run(QString::fromLatin1(c.command), c.arguments);
    EXPECT_EQ(reply.outcome, c.outcome) << c.command;
    EXPECT_TRUE(reply.error.contains(QString::fromUtf8(c.says)))
        << c.command << ": " << reply.error.toStdString();
  }
  EXPECT_FALSE(app->bAutoSave);
  EXPECT_FALSE(app->bVideoVisible);
  EXPECT_EQ(app->scanRow, row);
  EXPECT_EQ(app->slitWidth, 1);
  EXPECT_EQ(app->slitDirection, SlitDirection::Row);
}

TEST_F(RemoteCommandsTest, SnapshotAnswersWithTheFileOnceItIsWritten) {
  ASSERT_TRUE(waitForNewFrames(*app, 2));
  const RemoteReply reply = run(QStringLiteral("snapshot"));
  ASSERT_TRUE(reply.ok()) << reply.error.toStdString();
  const QString file = reply.result["file"].toString();
  EXPECT_TRUE(file.startsWith(QStringLiteral("snapshot_"))) << file.toStdString();
  // Checked without any further wait: the file must already be there under its final name when the
  // answer comes.
  EXPECT_TRUE(fs::exists(data + "/" + file.toStdString())) << "in place when answered";
  EXPECT_EQ(commands->status()["lastSnapshot"].toObject()["file"].toString(), file);
}

TEST_F(RemoteCommandsTest, SnapshotThatFailsAnswersWithTheReason) {
  ASSERT_TRUE(waitForNewFrames(*app, 2));
  // Replaces the writer before the snapshot is asked for. This one fails at once and fills in
  // reason, the text that must reach both the reply and the status.
  app->snapshotWriter = std::make_unique<SnapshotWriter>(
      [](const std::string&, ofPixels&, std::string&, std::string& reason) {
        reason = "No space left on device";
        return false;
      });
  const RemoteReply reply = run(QStringLiteral("snapshot"));
  EXPECT_EQ(reply.outcome, RemoteReply::Outcome::Failed);
  EXPECT_EQ(reply.error, QStringLiteral("No space left on device"));
  EXPECT_EQ(commands->status()["lastSnapshot"].toObject()["error"].toString(),
            QStringLiteral("No space left on device"));
}

TEST_F(RemoteCommandsTest, ASnapshotWhoseAskerIsGoneAnswersNobody) {
  ASSERT_TRUE(waitForNewFrames(*app, 2));
  int answers = 0;
  {
    // The braces end context's life right after the request, before the test runs any more events.
    // The counter is declared outside them, so the callback's reference to it stays valid.
    QObject context;
    commands->snapshot(&context, [&](const RemoteReply&) { ++answers; });
  }
  app->waitForSnapshots();
  EXPECT_EQ(answers, 0);
  // The snapshot itself still succeeded and was recorded, so the silence is due to the missing
  // asker and not to a failed write.
  EXPECT_FALSE(commands->status()["lastSnapshot"].toObject()["file"].toString().isEmpty());
}

TEST_F(RemoteCommandsTest, StatusSaysWhatTheEngineDoes) {
  ASSERT_TRUE(waitForNewFrames(*app, 40));
  // Gives the frame rate more than a full second to be measured over. With one line for each
  // frame, 40 frames and about 33 more at 30 fps stay far below the strip's 700 lines, which is
  // why wraps is still 0.
  runEventsFor(1100);
  const QJsonObject status = commands->status();
  EXPECT_TRUE(status["camera"].toObject()["open"].toBool());
  EXPECT_EQ(status["frame"].toObject()["width"].toInt(), 640);
  EXPECT_EQ(status["frame"].toObject()["height"].toInt(), 480);
  EXPECT_EQ(status["slit"].toObject()["direction"].toString(), QStringLiteral("row"));
  EXPECT_EQ(status["slit"].toObject()["scanLine"].toInt(), app->scanRow);
  EXPECT_EQ(status["strip"].toObject()["line"].toInt(), app->rowIndex);
  EXPECT_EQ(status["strip"].toObject()["height"].toInt(), 700);
  EXPECT_EQ(status["strip"].toObject()["wraps"].toInt(), 0);
  // A wide band round the nominal 30 leaves room for a slow machine.
  EXPECT_GT(status["framesPerSecond"].toDouble(), 10.0);
  EXPECT_LT(status["framesPerSecond"].toDouble(), 40.0);
  EXPECT_TRUE(status["disk"].toObject()["known"].toBool());
  // Read as a double because a byte count can exceed an int, and toInt would then return its
  // default of 0.
  EXPECT_GT(status["disk"].toObject()["freeBytes"].toDouble(), 0.0);
  EXPECT_FALSE(status["disk"].toObject()["autoSavePaused"].toBool());
}

TEST_F(RemoteCommandsTest, NotificationsComeOnlyWhileWatchedAndAtMostTenASecond) {
  ASSERT_TRUE(waitForNewFrames(*app, 1));
  int notified = 0;
  QJsonObject last;
  auto connection = QObject::connect(commands.get(), &RemoteCommands::statusChanged,
                                     [&](const QJsonObject& status) {
                                       ++notified;
                                       last = status;
                                     });
  run(QStringLiteral("auto-save"), {{"on", true}});
  // Waits for a notification that carries the new state, so counting starts only once they are
  // flowing.
  ASSERT_TRUE(runEventsUntil([&] { return last["autoSave"].toBool(); }));
  // A 30 fps strip changes at every frame; over two seconds no more than 10 a second.
  notified = 0;
  runEventsFor(2000);
  EXPECT_GE(notified, 5);
  // With 10 a second this allows 2 * 10 + 1 = 21; the extra one is for a notification falling on
  // the edge of the two seconds.
  EXPECT_LE(notified, 2 * RemoteCommands::kMaxNotificationsPerSecond + 1);
  QObject::disconnect(connection);
  runTicks(10);
  notified = 0;
  runEventsFor(500);
  EXPECT_EQ(notified, 0);
}

TEST_F(RemoteCommandsTest, CommandsBeyondTheRateAreRefusedPerSender) {
  ASSERT_TRUE(waitForNewFrames(*app, 1));
  int refused = 0;
  // How many get through depends on how fast the loop runs, so the test asks only that some are
  // refused. Even turns switch the preview on and odd ones off.
  for (int i = 0; i < 100; ++i) {
    if (run(QStringLiteral("preview"), {{"on", i % 2 == 0}}).outcome ==
        RemoteReply::Outcome::TooManyCommands)
      ++refused;
  }
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(run(QStringLiteral("preview"), {{"on", true}}, QStringLiteral("other")).ok())
      << "another sender has a budget of its own";
}

TEST(RemoteRateLimiter, ABurstThenTheRateAndManySendersStayBounded) {
  // Ten commands a second, with a burst of five.
  RemoteRateLimiter limiter(10.0, 5.0);
  // Times are passed in, so the test needs no sleeping and its results do not vary with the
  // machine's speed.
  const auto start = RemoteRateLimiter::Clock::now();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(limiter.allow("a", start)) << i;
  EXPECT_FALSE(limiter.allow("a", start));
  EXPECT_TRUE(limiter.allow("b", start));
  // At ten a second, 50 ms earns half a command, which is not enough; 110 ms earns 1.1, so the
  // next call passes.
  EXPECT_FALSE(limiter.allow("a", start + std::chrono::milliseconds(50)));
  EXPECT_TRUE(limiter.allow("a", start + std::chrono::milliseconds(110)));
  // Every name is new and the time stands still, so the bound must hold even when no sender has
  // grown old.
  for (int i = 0; i < 5000; ++i) limiter.allow("sender" + std::to_string(i), start);
  EXPECT_LE(limiter.senders(), RemoteRateLimiter::kMaxSenders);
}
