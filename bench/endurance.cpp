// Endurance: 100,000 new frames through testApp as the view drives it (update, render into
// the draw list, paint what changed), preview shown part of the time, auto-save on. Prints resident
// memory after 10,000 and after 100,000 new frames; fails when it grew by more than 4 MiB.
// Usage: endurance [frames]; run it under Xvfb, ideally in a sanitizer build.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "DrawList.h"
#include "DrawListPainter.h"
#include "ofAppCocoaWindow.h"
#include "ofAppRunner.h"
#include "ofUtils.h"
#include "ofVideoGrabber.h"
#include "testApp.h"

namespace {

constexpr long kAllowedGrowthKiB = 4 * 1024;
constexpr long kBaselineFrames = 10000;
// The preview is switched every this many new frames, so half the run draws it.
constexpr long kPreviewPeriod = 2500;
// Non-live and far faster than any camera: frames come as fast as the pipeline converts.
constexpr const char* kSource =
    "videotestsrc pattern=ball ! capsfilter caps=video/x-raw,width=640,height=480,framerate=1000/1";

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Snapshots pile up at one a wrap; the finished ones (named .png once complete) are removed
// to keep the disk free, one still being written is left alone.
void clearSnapshots(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".png") std::filesystem::remove(entry.path(), ec);
  }
}

void paintChanges(const DrawList& latest, DrawList& shown, QImage& picture) {
  const DrawDamage damage = latest.damageSince(shown);
  shown = latest;
  if (damage.empty()) return;
  QRegion region;
  if (damage.everything) region = picture.rect();
  for (const DrawRect& r : damage.rects) region += QRect(r.x, r.y, r.w, r.h);
  QPainter painter(&picture);
  painter.setClipRegion(region);
  paintDrawList(painter, latest, picture.rect());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const long frames = argc > 1 ? std::atol(argv[1]) : 100000;
  if (frames < kBaselineFrames) {
    std::fprintf(stderr, "endurance: frames: at least %ld\n", kBaselineFrames);
    return 2;
  }
  char pattern[] = "/tmp/endurance-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("endurance: /tmp: cannot make a temporary folder");
    return 2;
  }
  const std::filesystem::path dataFolder = std::filesystem::path(pattern) / "data";
  std::filesystem::create_directories(dataFolder);

  // The window's picture, painted where each frame changed it as the view does.
  QImage picture(680, 820, QImage::Format_RGB32);
  DrawList shown;

  ofVideoGrabber::setSourceOverride(kSource);
  ofAppCocoaWindow adaptor;
  auto* app = new testApp();
  ofSetupOpenGL(&adaptor, 680, 820, 0);
  OFSAptr = app;
  OFSAptrForCocoa = app;
  ofWindowPtr = &adaptor;
  // The data root is taken relative to the executable's folder: climb to / first.
  std::string climb;
  for (int i = 0; i < 40; ++i) climb += "../";
  ofSetDataPathRoot(climb + dataFolder.string().substr(1) + "/");
  app->setup();
  app->toggleAutoSave(1);

  long newFrames = 0;
  long baselineKiB = -1;
  long idle = 0;
  while (newFrames < frames) {
    adaptor.update();
    if (app->grabber.isFrameNew()) {
      ++newFrames;
      idle = 0;
      if (newFrames % kPreviewPeriod == 0) {
        app->toggleVideoVisible(app->bVideoVisible ? 0 : 1);
      }
      if (newFrames % kBaselineFrames == 0) {
        clearSnapshots(dataFolder);
        if (newFrames == kBaselineFrames) baselineKiB = residentKiB();
        std::printf("endurance: %ld new frames, resident %ld KiB\n", newFrames, residentKiB());
        std::fflush(stdout);
      }
    } else if (++idle > 2000000) {
      std::fprintf(stderr, "endurance: %s: no new frame for a long while\n", kSource);
      return 1;
    }
    adaptor.render(680, 820);
    paintChanges(ofDrawList(), shown, picture);
    if (newFrames % 64 == 0) QCoreApplication::processEvents();
  }
  clearSnapshots(dataFolder);
  const long finalKiB = residentKiB();

  OFSAptr = nullptr;
  OFSAptrForCocoa = nullptr;
  delete app;
  ofVideoGrabber::setSourceOverride("");
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);

  const long growth = finalKiB - baselineKiB;
  std::printf("endurance: resident after %ld new frames: %ld KiB\n", kBaselineFrames, baselineKiB);
  std::printf("endurance: resident after %ld new frames: %ld KiB (growth %ld KiB, allowed %ld)\n",
              frames, finalKiB, growth, kAllowedGrowthKiB);
  if (growth > kAllowedGrowthKiB) {
    std::printf("endurance: FAIL: resident memory grew by %ld KiB\n", growth);
    return 1;
  }
  std::printf("endurance: PASS\n");
  return 0;
}
