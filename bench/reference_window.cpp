// The least a window can do that shows a 640x700 picture at 60 Hz: one texture, one quad,
// a precise timer. A whole-program measurement compares its CPU against this.
// Usage: reference_window [seconds]; writes its run statistics like the program does.
#include <GL/glew.h>

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QOpenGLWindow>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "RunStatistics.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 700;
constexpr double kTickIntervalMs = 1000.0 / 60.0;

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class ReferenceWindow : public QOpenGLWindow {
public:
  ReferenceWindow() {
    resize(kWidth, kHeight);
    setTitle("Reference window");
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
  }
  ~ReferenceWindow() override {
    makeCurrent();
    if (texture != 0) glDeleteTextures(1, &texture);
    doneCurrent();
  }

protected:
  void initializeGL() override {
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kHeight * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kWidth, kHeight, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 pixels.data());
    // Ticks start once the window is on screen, as the program's view starts on awakening.
    clock.start();
    scheduleNextTick();
  }

  void paintGL() override {
    glViewport(0, 0, static_cast<GLsizei>(width() * devicePixelRatio()),
               static_cast<GLsizei>(height() * devicePixelRatio()));
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1); glVertex2f(-1, -1);
    glTexCoord2f(1, 1); glVertex2f(1, -1);
    glTexCoord2f(1, 0); glVertex2f(1, 1);
    glTexCoord2f(0, 0); glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    RunStatistics::countDraw();
  }

private:
  // Aimed at exact due times, as the program's view does, so the mean interval is 1/60 s.
  void scheduleNextTick() {
    ++ticksScheduled;
    const qint64 now = clock.elapsed();
    const qint64 due = std::llround(static_cast<double>(ticksScheduled) * kTickIntervalMs);
    timer.start(static_cast<int>(due > now ? due - now : 0));
  }
  void tick() {
    RunStatistics::tickStarted(steadyNanoseconds());
    scheduleNextTick();
    update();
  }

  QTimer timer;
  QElapsedTimer clock;
  qint64 ticksScheduled = 0;
  GLuint texture = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  ReferenceWindow window;
  window.show();
  QTimer::singleShot(static_cast<int>(seconds * 1000), &application, &QCoreApplication::quit);
  const int status = application.exec();
  RunStatistics::writeIfRequested();
  return status;
}
