// The control panel as the X server shows it: a long status keeps both its ends in sight
// (a snapshot's ".png"), and the panel's controls stand off the window's edges as a dialog's.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "InProcessProgram.h"
#include "ofStatusLine.h"

namespace {

const char* const kLiveSource =
    "videotestsrc is-live=true ! capsfilter caps=video/x-raw,framerate=30/1";
const std::string kSnapshot = "Saved snapshot_1767400123456.png";

int channelDifference(QRgb a, QRgb b) {
  return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                   std::abs(qBlue(a) - qBlue(b))});
}

// The ink of text's last characters from the first of them on, as the label draws text on
// its background from its left edge (so at the same fraction of a pixel as it does there).
QImage inkOf(const QLabel& label, const QString& text, int last) {
  const QFontMetrics metrics(label.font());
  QImage drawn(metrics.horizontalAdvance(text) + 4, metrics.height() + 4, QImage::Format_RGB32);
  const QRgb background = label.palette().color(QPalette::Window).rgb();
  drawn.fill(background);
  QPainter painter(&drawn);
  painter.setFont(label.font());
  painter.setPen(label.palette().color(QPalette::WindowText));
  painter.drawText(QPoint(2, 2 + metrics.ascent()), text);
  painter.end();
  const int from = 2 + metrics.horizontalAdvance(text.left(text.size() - last));
  QRect ink;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = from; x < drawn.width(); ++x)
      if (drawn.pixel(x, y) != background) ink |= QRect(x, y, 1, 1);
  return drawn.copy(ink);
}

// The least, over every place in image, of the largest channel difference from part.
int bestMatch(const QImage& image, const QImage& part) {
  int best = std::numeric_limits<int>::max();
  for (int top = 0; top + part.height() <= image.height(); ++top)
    for (int left = 0; left + part.width() <= image.width(); ++left) {
      int worst = 0;
      for (int y = 0; y < part.height() && worst < best; ++y)
        for (int x = 0; x < part.width() && worst < best; ++x)
          worst =
              std::max(worst, channelDifference(image.pixel(left + x, top + y), part.pixel(x, y)));
      best = std::min(best, worst);
    }
  return best;
}

class PanelLooks : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(data);
    program = std::make_unique<InProcessProgram>(kLiveSource, data);
    ASSERT_NE(program->root, nullptr) << program->printed;
    ASSERT_TRUE(program->exposed);
    ASSERT_TRUE(waitForNewFrames(*program->app, 2));
    window = program->root.get();
  }
  TempDir dir;
  std::string data = dir.path() + "/data";
  std::unique_ptr<InProcessProgram> program;
  QWidget* window = nullptr;
};

}  // namespace

TEST_F(PanelLooks, ALongStatusKeepsTheSnapshotsEndInSight) {
  auto* status = window->findChild<QLabel*>(QStringLiteral("statusLine"));
  ASSERT_NE(status, nullptr);
  ofSetStatusText(kSnapshot);
  ASSERT_TRUE(runEventsUntil([&] { return status->toolTip().toStdString() == kSnapshot; }));
  // The label settles on its width, repaints, and the X server shows it, a while after the
  // text is set.
  const auto shownBestMatch = [&](const QString& part, int last) {
    return bestMatch(grabWidgetOnScreen(*status), inkOf(*status, part, last));
  };
  runEventsUntil([&] {
    return shownBestMatch(status->text(), 4) <= 1 &&
           shownBestMatch(QStringLiteral("Saved"), 5) <= 1;
  });
  ASSERT_GT(QFontMetrics(status->font()).horizontalAdvance(QString::fromStdString(kSnapshot)),
            status->width())
      << "the name is wider than the panel";
  const QString text = status->text();
  ASSERT_TRUE(text.startsWith(QStringLiteral("Saved ")) && text.endsWith(QStringLiteral(".png")))
      << text.toStdString();
  // Both ends are on the screen: their letters are there as the label draws them (one
  // level of rounding aside); the middle gave way.
  const QImage shown = grabWidgetOnScreen(*status);
  EXPECT_LE(bestMatch(shown, inkOf(*status, text, 4)), 1) << "no \".png\" in sight";
  EXPECT_LE(bestMatch(shown, inkOf(*status, QStringLiteral("Saved"), 5)), 1)
      << "no \"Saved\" in sight";
}

TEST_F(PanelLooks, ThePanelsControlsStandOffTheEdgesByADialogsMargins) {
  QDialog dialog;
  auto* layout = new QVBoxLayout(&dialog);
  const QMargins margins = layout->contentsMargins();
  ASSERT_GT(margins.left(), 0);

  auto* button = window->findChild<QPushButton*>(QStringLiteral("takeCapture"));
  auto* view = program->view;
  auto* menuBar = window->findChild<QMenuBar*>();
  ASSERT_TRUE(button && view && menuBar);
  const QImage shot = window->screen()->grabWindow(window->winId()).toImage();
  ASSERT_EQ(shot.size(), window->size() * window->devicePixelRatio());
  const QRgb panel = window->palette().color(QPalette::Window).rgb();
  const int middleY = button->mapTo(window, button->rect().center()).y();
  const int middleX = button->mapTo(window, button->rect().center()).x();
  // Panel background from the view's edge to the button's frame, and from the frame to the
  // window's edge; from the menu bar down to the button's top.
  int left = 0;
  for (int x = view->mapTo(window, QPoint(view->width(), 0)).x(); shot.pixel(x, middleY) == panel;
       ++x)
    ++left;
  int right = 0;
  for (int x = shot.width() - 1; x > 0 && shot.pixel(x, middleY) == panel; --x) ++right;
  int top = 0;
  for (int y = menuBar->geometry().bottom() + 1;
       y < shot.height() && shot.pixel(middleX, y) == panel; ++y)
    ++top;
  // The button's frame may lie a pixel inside its rectangle.
  for (const auto& [what, measured, margin] :
       {std::tuple{"left", left, margins.left()}, std::tuple{"right", right, margins.right()},
        std::tuple{"top", top, margins.top()}}) {
    EXPECT_GE(measured, margin) << what;
    EXPECT_LE(measured, margin + 2) << what;
  }
}
