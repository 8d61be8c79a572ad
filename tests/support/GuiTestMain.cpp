// The one main() of the GUI tests: GoogleTest, then the QApplication every test shares.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "GuiTestMain.h"
#include "TestSupport.h"

__attribute__((weak)) void beforeGuiApplication() {}

namespace {
// ctest counts this status as a skipped test.
const int kSkipStatus = 77;
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests run in a fresh process rather than a fork of one with Qt's threads.
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  // Listing the tests needs no window system.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    std::fprintf(stderr, "%s: needs a display: set DISPLAY (the test command starts Xvfb itself)\n",
                 argv[0]);
    return kSkipStatus;
  }
  // QSettings settles the user's config folder on first use: every GUI test keeps its
  // preferences (camera settings, the chosen scan row) to a folder of its own.
  useTemporaryConfigHome();
  beforeGuiApplication();
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
