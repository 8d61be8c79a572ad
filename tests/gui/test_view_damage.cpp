// What reaches the screen, read back from the X server: the view paints only what changed,
// and the window then shows what the same state drawn whole shows; a slow source is drawn
// at its own pace and a still program not at all; a window uncovered is whole again.
#include <gtest/gtest.h>

#include <QPalette>
#include <QTest>
#include <QWidget>
#include <functional>

#include "DamageSteps.h"
#include "InProcessProgram.h"
#include "RunStatistics.h"

namespace {

class ViewDamage : public ::testing::Test {
protected:
  void start(int fps) {
    program = std::make_unique<InProcessProgram>(noiseSource(fps), dir.path());
    ASSERT_NE(program->view, nullptr) << program->printed;
    ASSERT_TRUE(program->exposed);
    app = program->app;
    ASSERT_TRUE(waitForNewFrames(*app, 2));
  }
  // Pixels where the screen differs from the same state drawn whole.
  int screenAgainstWhole(QPoint* first) {
    const QImage screen = grabViewOnScreen(*program->view);
    return differingPixels(screen, grabView(*program->view, QImage::Format_RGB32), first);
  }
  // The source stops: nothing changes any more once a tick has taken and drawn what came
  // before.
  void stopSource() {
    app->grabber.close();
    runTicks(2);
  }

  TempDir dir;
  std::unique_ptr<InProcessProgram> program;
  testApp* app = nullptr;
};

}  // namespace

TEST_F(ViewDamage, TheScreenEqualsTheWholePictureAfterEachChange) {
  start(60);
  for (const DamageStep& step : damageSteps()) {
    step.act(*app);
    ASSERT_TRUE(waitForNewFrames(*app, 4)) << step.name;
    QPoint first;
    EXPECT_EQ(screenAgainstWhole(&first), 0)
        << step.name << ": first at " << first.x() << "," << first.y();
  }
}

// With no new frame the preview does not change, so nothing else repaints where the marker
// was or goes: commands alone must bring the screen up to date.
TEST_F(ViewDamage, WithTheSourceStoppedCommandsStillReachTheScreen) {
  start(60);
  app->toggleVideoVisible(1);
  ASSERT_TRUE(waitForNewFrames(*app, 2));
  stopSource();
  const struct {
    const char* name;
    std::function<void()> act;
  } commands[] = {
      {"scan row moved down", [&] { app->setScanRow(400, false); }},
      {"scan row moved up", [&] { app->setScanRow(8, false); }},
      {"preview hidden", [&] { app->toggleVideoVisible(0); }},
      {"preview shown", [&] { app->toggleVideoVisible(1); }},
  };
  for (const auto& command : commands) {
    const auto drawsBefore = RunStatistics::current().draws;
    command.act();
    QPoint first;
    EXPECT_TRUE(runEventsUntil([&] { return screenAgainstWhole(&first) == 0; }, 3000))
        << command.name << ": first at " << first.x() << "," << first.y();
    EXPECT_GT(RunStatistics::current().draws, drawsBefore) << command.name;
  }
}

TEST_F(ViewDamage, AFiveFpsSourceIsDrawnAtItsPaceAndAStillProgramNotAtAll) {
  start(5);
  app->toggleVideoVisible(1);
  ASSERT_TRUE(waitForNewFrames(*app, 1));
  const RunStatistics::Figures before = RunStatistics::current();
  ASSERT_TRUE(waitForNewFrames(*app, 6));
  const RunStatistics::Figures after = RunStatistics::current();
  const auto frames = after.newFrames - before.newFrames;
  const auto draws = after.draws - before.draws;
  EXPECT_GT(after.ticks - before.ticks, 4 * frames) << "the ticks go on at their own pace";
  EXPECT_GE(draws, frames) << "every new row is drawn";
  EXPECT_LE(draws, frames + 1) << "one draw a new frame, not one a tick";

  stopSource();
  const RunStatistics::Figures still = RunStatistics::current();
  // That nothing is drawn can only be waited out: a second's worth of ticks, each of which
  // would draw a change.
  runTicks(60);
  const RunStatistics::Figures later = RunStatistics::current();
  EXPECT_GT(later.ticks - still.ticks, 20u);
  EXPECT_EQ(later.draws, still.draws) << "nothing changed, nothing drawn";
}

TEST_F(ViewDamage, AWindowUncoveredShowsTheWholePictureAgain) {
  start(60);
  app->toggleVideoVisible(1);
  ASSERT_TRUE(waitForNewFrames(*app, 2));
  // An opaque window over the whole view while frames go on being drawn beneath it.
  QWidget cover;
  cover.setWindowFlags(Qt::FramelessWindowHint);
  QPalette magenta;
  magenta.setColor(QPalette::Window, Qt::magenta);
  cover.setPalette(magenta);
  cover.setAutoFillBackground(true);
  cover.setGeometry(QRect(program->view->mapToGlobal(QPoint(0, 0)), program->view->size()));
  cover.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
  ASSERT_TRUE(runEventsUntil([&] {
    const QImage screen = grabViewOnScreen(*program->view);
    return !screen.isNull() && screen.pixel(300, 400) == qRgb(255, 0, 255);
  })) << "the cover is on screen";
  ASSERT_TRUE(waitForNewFrames(*app, 10));
  cover.hide();
  stopSource();
  QPoint first;
  EXPECT_TRUE(runEventsUntil([&] { return screenAgainstWhole(&first) == 0; }))
      << "first difference at " << first.x() << "," << first.y();
}
