// Choosing the camera in the program's real window: the Camera menu and the camera
// settings dialog, with two fake cameras standing in for real ones.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTimer>

#include "CameraSettingsDialog.h"
#include "camerasettings/PreferencesStore.h"
#include "FakeCameras.h"
#include "InProcessProgram.h"

namespace {

const FakeCameraEntry kCamA{"Cam A", "/dev/fakevideo0", false, "red"};
const FakeCameraEntry kCamB{"Cam B", "/dev/fakevideo1", false, "blue"};

// The red channel of the newest frame's middle pixel: the cameras are red and blue.
bool frameIsRed(testApp* app) {
  ofVideoGrabber& grabber = app->grabber;
  const unsigned char* p =
      grabber.getPixels() +
      (static_cast<size_t>(grabber.height / 2) * grabber.width + grabber.width / 2) * 3;
  return p[0] > 127;
}

class CameraChoiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    useTemporaryConfigHome();
    PreferencesStore().writeCameraChoice("");
    program = std::make_unique<InProcessProgram>("", dir.path() + "/data");
    ASSERT_NE(program->root, nullptr) << program->printed;
    app = program->app;
    menu = program->root->findChild<QMenu*>(QStringLiteral("menuCamera"));
    ASSERT_NE(menu, nullptr);
  }
  // The menu's items as the user sees them when it opens: "name" or "[name]" when checked.
  std::vector<std::string> menuItems() {
    emit menu->aboutToShow();
    std::vector<std::string> items;
    for (QAction* item : menu->actions()) {
      std::string text = item->text().toStdString();
      items.push_back(item->isChecked() ? "[" + text + "]" : text);
    }
    return items;
  }
  QAction* menuItem(const QString& text) {
    emit menu->aboutToShow();
    for (QAction* item : menu->actions()) {
      if (item->text() == text) return item;
    }
    return nullptr;
  }

  FakeCameras cameras{{kCamA, kCamB}};
  TempDir dir;
  std::unique_ptr<InProcessProgram> program;
  testApp* app = nullptr;
  QMenu* menu = nullptr;
};

}  // namespace

TEST_F(CameraChoiceTest, TheCameraMenuSwitchesCamerasAndTheStripGoesOn) {
  EXPECT_EQ(menuItems(), (std::vector<std::string>{"[Cam A]", "Cam B"}));
  ASSERT_TRUE(waitForNewFrames(*app, 5));
  EXPECT_TRUE(frameIsRed(app));
  const int rowBefore = app->rowIndex;

  QAction* camB = menuItem(QStringLiteral("Cam B"));
  ASSERT_NE(camB, nullptr);
  camB->trigger();
  ASSERT_TRUE(waitForNewFrames(*app, 5));
  EXPECT_FALSE(frameIsRed(app));
  EXPECT_GT(app->rowIndex, rowBefore) << "the strip goes on from the row it had reached";
  EXPECT_EQ(menuItems(), (std::vector<std::string>{"Cam A", "[Cam B]"}));
  EXPECT_EQ(PreferencesStore().readCameraChoice().value_or(""), "Cam B");
}

TEST_F(CameraChoiceTest, TheSettingsDialogOffersTheCamerasAndReopensOnTheOneChosen) {
  installCameraSettingsDialog();
  std::vector<std::string> titles;
  std::vector<int> choices;
  // First dialog: Cam B is chosen in it; the second, on Cam B, is closed.
  std::function<void()> act = [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) {
      QTimer::singleShot(50, act);
      return;
    }
    titles.push_back(dialog->windowTitle().toStdString());
    auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("camera"));
    choices.push_back(choice != nullptr ? choice->count() : -1);
    if (titles.size() == 1 && choice != nullptr) {
      choice->setCurrentIndex(choice->findText(QStringLiteral("Cam B")));
      emit choice->activated(choice->currentIndex());
      QTimer::singleShot(50, act);
    } else {
      dialog->close();
    }
  };
  QTimer::singleShot(50, act);
  app->cameraSetting();
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_NE(titles[0].find("Cam A"), std::string::npos) << titles[0];
  EXPECT_NE(titles[1].find("Cam B"), std::string::npos) << titles[1];
  EXPECT_EQ(choices, (std::vector<int>{2, 2}));
  EXPECT_EQ(app->grabber.getCameraId(), "Cam B");
}
