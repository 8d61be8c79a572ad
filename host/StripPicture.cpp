#include "StripPicture.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QImageWriter>
#include <QMetaObject>
#include <QTimer>
#include <cstring>

#include "testApp.h"

namespace {

// zlib level 1: a camera's strip packs nearly as well as at the default level, in a
// fraction of the time.
const int kPngQuality = 80;

QByteArray encodePng(const QImage& picture) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.setQuality(kPngQuality);
  if (!writer.write(picture)) png.clear();
  return png;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

}  // namespace

StripPicture::StripPicture(testApp& application, QObject* parent)
    : QObject(parent), app(application) {
  pool.setMaxThreadCount(1);
}

StripPicture::~StripPicture() { pool.waitForDone(); }

// The strip changes with every frame scanned, and with a new strip of another size.
long long StripPicture::currentVersion() const {
  return app.framesScanned() * 4096 + app.stripWidth + app.stripHeight;
}

void StripPicture::request(QObject* context, Answer answer) {
  if (!bInited || app.stripImage.getPixels() == nullptr) {
    answer(QByteArray());
    return;
  }
  const qint64 sinceLast = nowMs() - lastStartedMs;
  // The picture last encoded stands while the strip is unchanged, or when another encoding
  // would come too soon after it.
  if (!encoding && !last.isEmpty() &&
      (lastVersion == currentVersion() || sinceLast < 1000 / kMaxPerSecond)) {
    answer(last);
    return;
  }
  waiting.push_back({QPointer<QObject>(context), std::move(answer)});
  if (!encoding) startEncoding();
}

void StripPicture::startEncoding() {
  encoding = true;
  lastStartedMs = nowMs();
  const long long version = currentVersion();
  // The copy is the strip as it is now; the worker owns it.
  QImage copy(app.stripImage.width, app.stripImage.height, QImage::Format_RGB888);
  const size_t rowBytes = static_cast<size_t>(app.stripImage.width) * 3;
  for (int y = 0; y < copy.height(); ++y) {
    std::memcpy(copy.scanLine(y), app.stripImage.getPixels() + rowBytes * y, rowBytes);
  }
  pool.start([this, copy, version] {
    const QByteArray png = encodePng(copy);
    // Queued to the main thread; dropped if this is gone by then (the destructor waits for
    // this task, so this is alive while it is posted).
    QMetaObject::invokeMethod(this, [this, png, version] { finished(png, version); },
                              Qt::QueuedConnection);
  });
}

void StripPicture::finished(const QByteArray& png, long long version) {
  encoding = false;
  ++encoded;
  last = png;
  lastVersion = version;
  std::vector<Waiting> answered;
  answered.swap(waiting);
  for (Waiting& w : answered) {
    if (w.context != nullptr) w.answer(png);
  }
}
