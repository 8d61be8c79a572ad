// The presentation on the second of two X screens, read back from the X server: after each
// change it shows the view's strip scaled to fit that screen, black round it, while the
// operator's window keeps its picture and the keyboard.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DamageSteps.h"
#include "GuiTestMain.h"
#include "InProcessProgram.h"
#include "Presentation.h"
#include "Presenter.h"
#include "WindowGeometry.h"
#include "XvfbScreen.h"
#include "ofStatusLine.h"

namespace {

bool inRange(int value, int low, int high) { return value >= low - 2 && value <= high + 2; }

// Whether shown is what the view shows around view pixel (x, y): one of the nine pixels there
// exactly (scaled up, each screen pixel repeats one strip pixel, whose edge the scaling may
// round either way), or, where filtered, in the range each channel has among them.
bool fromAround(const QImage& view, int x, int y, QRgb shown, bool filtered) {
  int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int px = std::clamp(x + dx, 0, view.width() - 1);
      const int py = std::clamp(y + dy, 0, view.height() - 1);
      const QRgb near = view.pixel(px, py);
      if ((near & 0xFFFFFF) == (shown & 0xFFFFFF)) return true;
      const int channels[3] = {qRed(near), qGreen(near), qBlue(near)};
      for (int c = 0; c < 3; ++c) {
        low[c] = std::min(low[c], channels[c]);
        high[c] = std::max(high[c], channels[c]);
      }
    }
  return filtered && inRange(qRed(shown), low[0], high[0]) &&
         inRange(qGreen(shown), low[1], high[1]) && inRange(qBlue(shown), low[2], high[2]);
}

// Pixels of the presentation that are not the view's strip, scaled as fit says, or not black
// round it. The preview (filtered) is drawn from the camera frame at the presentation's size,
// so there only the range of the view's pixels is asked.
int wrongPixels(const QImage& shown, const QImage& view, const PresentationFit& fit,
                const QRect& preview, QPoint* first) {
  const QRect target = fit.target();
  const QRect strip = fit.source();
  int wrong = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QRgb pixel = shown.pixel(x, y);
      bool right = (pixel & 0xFFFFFF) == 0;
      if (target.contains(x, y)) {
        const int vx = strip.x() + static_cast<int>((x - target.x() + 0.5) / fit.scaleX());
        const int vy = strip.y() + static_cast<int>((y - target.y() + 0.5) / fit.scaleY());
        right = fromAround(view, vx, vy, pixel, preview.contains(vx, vy));
      }
      if (!right && wrong++ == 0 && first != nullptr) *first = QPoint(x, y);
    }
  return wrong;
}

class PresentationScreen : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "Xvfb with two X screens";
    program = std::make_unique<InProcessProgram>(noiseSource(60), dir.path());
    ASSERT_NE(program->view, nullptr) << program->printed;
    ASSERT_TRUE(program->exposed);
    app = program->app;
    presenter = program->root->findChild<Presenter*>();
    ASSERT_NE(presenter, nullptr);
    ASSERT_TRUE(waitForNewFrames(*app, 2));
  }
  QRect previewRect() const {
    if (!app->bVideoVisible) return QRect();
    return QRect(WindowGeometry::kStripLeft, WindowGeometry::kStripTop, app->previewWidth(),
                 app->previewHeight());
  }

  TempDir dir;
  std::unique_ptr<InProcessProgram> program;
  testApp* app = nullptr;
  Presenter* presenter = nullptr;
};

}  // namespace

TEST_F(PresentationScreen, ShowsTheStripScaledAfterEachChangeAndLeavesTheWindowAsItWas) {
  QScreen* second = QGuiApplication::screens().at(1);
  const QRect windowBefore = program->root->geometry();
  presenter->presentOn(second);
  Presentation* presentation = presenter->presentation();
  ASSERT_NE(presentation, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(presentation));
  EXPECT_EQ(presentation->screen(), second);
  EXPECT_EQ(presentation->geometry(), second->geometry());
  // 640 x 700 on 1280 x 1024: as tall as the screen, 936 wide, in the middle.
  EXPECT_EQ(presentation->fit().target(), QRect(172, 0, 936, 1024));
  EXPECT_EQ(ofGetStatusText(), "Presenting on screen (1280 \u00d7 1024)");

  for (const DamageStep& step : damageSteps()) {
    step.act(*app);
    ASSERT_TRUE(waitForNewFrames(*app, 4)) << step.name;
    const QImage shown = grabWidgetOnScreen(*presentation);
    const QImage viewOnScreen = grabViewOnScreen(*program->view);
    const QImage view = grabView(*program->view, QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(1280, 1024)) << step.name;
    QPoint first;
    EXPECT_EQ(wrongPixels(shown, view, presentation->fit(), previewRect(), &first), 0)
        << step.name << ": first at " << first.x() << "," << first.y();
    EXPECT_EQ(differingPixels(viewOnScreen, view, &first), 0)
        << step.name << ": the operator's view, first at " << first.x() << "," << first.y();
  }
  EXPECT_EQ(program->root->geometry(), windowBefore);
  EXPECT_EQ(QGuiApplication::focusWindow(), program->root->windowHandle());
  EXPECT_FALSE(presentation->isActiveWindow());

  presenter->presentOn(nullptr);
  EXPECT_EQ(presenter->presentation(), nullptr);
  EXPECT_EQ(ofGetStatusText(), "Presentation off");
}

TEST_F(PresentationScreen, ScreensAreNamedByNumberOrByANameOnlyOneHas) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  const std::string list =
      "the screens are 0: screen (1920 \u00d7 1080), 1: screen (1280 \u00d7 1024)";
  const struct {
    const char* text;
    QScreen* screen;
    std::string reason;
  } cases[] = {
      {"", screens[1], ""},
      {"0", screens[0], ""},
      {"1", screens[1], ""},
      {"2", nullptr, "--present: no screen '2'; " + list},
      {"-1", nullptr, "--present: no screen '-1'; " + list},
      {"HDMI-1", nullptr, "--present: no screen 'HDMI-1'; " + list},
      {"screen", nullptr, "--present: 2 screens are named 'screen': give the number; " + list},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(Presenter::screenFor(QString::fromUtf8(c.text), reason), c.screen) << c.text;
    EXPECT_EQ(reason, c.reason) << c.text;
  }
}

// View > Present on: Off and each screen, the one in use checked, made again each time the
// menu opens; an item chosen presents there.
TEST_F(PresentationScreen, TheMenuListsTheScreensAndPresentsOnTheOneChosen) {
  auto* menu = program->root->findChild<QMenu*>(QStringLiteral("menuPresent"));
  ASSERT_NE(menu, nullptr);
  const auto items = [menu] {
    emit menu->aboutToShow();
    std::vector<std::string> texts;
    for (QAction* item : menu->actions())
      texts.push_back(item->isChecked() ? "[" + item->text().toStdString() + "]"
                                        : item->text().toStdString());
    return texts;
  };
  EXPECT_EQ(items(), (std::vector<std::string>{"[Off]", "&0: screen (1920 \u00d7 1080)",
                                               "&1: screen (1280 \u00d7 1024)"}));
  menu->actions().at(2)->trigger();
  ASSERT_NE(presenter->presentation(), nullptr);
  EXPECT_EQ(presenter->presentation()->screen(), QGuiApplication::screens().at(1));
  EXPECT_EQ(items(), (std::vector<std::string>{"Off", "&0: screen (1920 \u00d7 1080)",
                                               "[&1: screen (1280 \u00d7 1024)]"}));
  menu->actions().at(0)->trigger();
  EXPECT_EQ(presenter->presentation(), nullptr);
  EXPECT_EQ(items().front(), "[Off]");
  // Opened again and again, the menu holds one group of items, not one for each time.
  EXPECT_EQ(menu->findChildren<QActionGroup*>().size(), 1);
}

// Two X screens, as a projector beside a monitor: Qt lists each as a screen.
void beforeGuiApplication() {
  static XvfbScreen screens(1920, 1080, 1280, 1024);
  if (!screens.ready()) std::fprintf(stderr, "%s\n", screens.failure().c_str());
}
