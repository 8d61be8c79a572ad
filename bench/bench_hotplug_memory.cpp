// Resident memory across a thousand pulls and plugs of a camera while the grabber runs: the
// growth between cycle 100 and cycle 1000 must stay under 4 MiB. Prints the figures; exits 1
// when the bound is passed, 2 when the cycles themselves fail.
#include <cstdio>
#include <fstream>
#include <string>

#include "FakeCameras.h"
#include "TestSupport.h"
#include "ofVideoGrabber.h"

namespace {

constexpr long kBoundKiB = 4096;
const FakeCameraEntry kCam{"Cam A", "/dev/fakevideo0", false, "red"};

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main() {
  useTemporaryConfigHome();
  ofVideoGrabber::setSourceOverride("");
  FakeCameras cameras({kCam});
  ofVideoGrabber grabber;
  long before = 0;
  {
    CapturedStdout quiet;
    if (!grabber.initGrabber(64, 48, false)) return 2;
    for (int i = 0; i < 1000; ++i) {
      if (i == 100) before = residentKiB();
      cameras.unplug(kCam.name);
      grabber.grabFrame();
      cameras.plug(kCam);
      grabber.grabFrame();
      if (!grabber.bGrabberInited) return 2;
    }
  }
  const long after = residentKiB();
  std::printf(
      "resident after 100 cycles: %ld KiB, after 1000: %ld KiB, growth %ld KiB (bound %ld)\n",
      before, after, after - before, kBoundKiB);
  return after - before < kBoundKiB ? 0 : 1;
}
