// Painting a changed band of a picture the view shows shrunk, against references measured in
// the same run: B, Qt's own blit of a band as large from a 32-bit picture at its own size
// (rows copied), and W, the whole picture painted shrunk. Times are the process's CPU time,
// Qt's pooled threads included, beside the wall time. A band's cost should follow its area:
// the figures to watch are band_over_B and band_over_W, not the times.
// Cases: the 700 x 1080 column strip at 92 % (the view scaled to fit the screen) with a
// 4-column band, and the 640 x 480 camera frame as the 160-wide preview with one row band.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "DrawList.h"
#include "DrawListPainter.h"
#include "ofConstants.h"
#include "ofTexture.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of every thread of the process, in seconds.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Scene {
  int pictureW, pictureH;  // the picture's pixels
  float drawW, drawH;      // the rectangle it is drawn into, logical pixels
  qreal scale;             // the view's own scale
  QRect band;              // the damaged part, logical pixels
};

const Scene kColumnStrip{700, 1080, 700.0f, 1080.0f, 0.92, QRect(350, 0, 4, 1080)};
const Scene kPreview{640, 480, 160.0f, 120.0f, 1.0, QRect(0, 60, 160, 1)};

std::vector<unsigned char> pattern(int w, int h) {
  std::vector<unsigned char> p(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<unsigned char>(i * 7 + (i >> 11));
  return p;
}

// A picture loaded into a texture and the draw list that draws it, as the view gets them.
class Painting {
public:
  Painting(int w, int h, float drawW, float drawH) : screen(1280, 1024, QImage::Format_RGB32) {
    const std::vector<unsigned char> pixels = pattern(w, h);
    texture.allocate(w, h, PixelLayout::Rgb);
    texture.loadData(pixels.data(), w, h, PixelLayout::Rgb);
    ofDrawList().reset();
    ofDrawList().add(DrawOp::clear(0));
    texture.draw(0.0f, 0.0f, drawW, drawH);
    list = ofDrawList();
    ofDrawList().reset();
  }
  // Paints the list at scale within band (logical pixels), held to the band's widget pixels
  // as a widget's paint is held to its region.
  void paint(qreal scale, const QRect& band) {
    const QRect widgetBand = QTransform::fromScale(scale, scale).mapRect(band);
    screen.paintEngine()->setSystemClip(QRegion(widgetBand.adjusted(-1, -1, 1, 1)));
    {
      QPainter painter(&screen);
      if (scale < 1.0) painter.scale(scale, scale);
      paintDrawList(painter, list, QRect(0, 0, 1280, 1024));
    }
    screen.paintEngine()->setSystemClip(QRegion());
  }

private:
  ofTexture texture;
  DrawList list;
  QImage screen;
};

template <typename Work>
double medianSeconds(int runs, Work work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = cpuSeconds();
    work();
    times.push_back(cpuSeconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct References {
  double blit = 0.0;   // B
  double whole = 0.0;  // W
};

// The band's widget pixels copied by Qt from a 32-bit picture drawn at its own size.
double measureBlit(const QRect& widgetBand) {
  QImage picture(widgetBand.right() + 1, widgetBand.bottom() + 1, QImage::Format_RGB32);
  picture.fill(0x336699);
  QImage screen(1280, 1024, QImage::Format_RGB32);
  return medianSeconds(200, [&] {
    QPainter painter(&screen);
    painter.setClipRect(widgetBand);
    painter.drawImage(QPointF(0, 0), picture);
  });
}

References measure(const Scene& s) {
  Painting shrunk(s.pictureW, s.pictureH, s.drawW, s.drawH);
  References r;
  const QRect widgetBand = QTransform::fromScale(s.scale, s.scale).mapRect(s.band);
  r.blit = measureBlit(widgetBand.adjusted(-1, -1, 1, 1));
  r.whole = medianSeconds(30, [&] { shrunk.paint(s.scale, QRect(0, 0, 1280, 1080)); });
  return r;
}

void runBand(benchmark::State& state, const Scene& s) {
  const References ref = measure(s);
  Painting shrunk(s.pictureW, s.pictureH, s.drawW, s.drawH);
  std::vector<double> cpu, wall;
  for (auto _ : state) {
    const double cpuStart = cpuSeconds();
    const Clock::time_point start = Clock::now();
    shrunk.paint(s.scale, s.band);
    wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    cpu.push_back(cpuSeconds() - cpuStart);
  }
  std::sort(cpu.begin(), cpu.end());
  std::sort(wall.begin(), wall.end());
  const double band = cpu[cpu.size() / 2];
  state.counters["band_cpu_us"] = band * 1e6;
  state.counters["band_wall_us"] = wall[wall.size() / 2] * 1e6;
  state.counters["B_us"] = ref.blit * 1e6;
  state.counters["W_cpu_us"] = ref.whole * 1e6;
  state.counters["band_over_B"] = band / ref.blit;
  state.counters["band_over_W"] = band / ref.whole;
}

void BM_ColumnStripBandAt92(benchmark::State& state) { runBand(state, kColumnStrip); }
void BM_PreviewRowBand(benchmark::State& state) { runBand(state, kPreview); }

BENCHMARK(BM_ColumnStripBandAt92)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewRowBand)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
