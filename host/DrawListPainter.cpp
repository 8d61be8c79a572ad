#include "DrawListPainter.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QPaintEngine>
#include <QRegion>
#include <QTransform>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "DrawList.h"

namespace {

// List colours carry no alpha, so full opacity is put in.
QColor colorOf(int rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb) | 0xFF000000u); }

// The pixels as they are, not copied. Alpha is not blended: pictures are opaque.
QImage imageOf(const DrawPicture& picture) {
  QImage::Format format = QImage::Format_RGB888;
  if (picture.bytesPerPixel == 1) format = QImage::Format_Grayscale8;
  if (picture.bytesPerPixel == 4) format = QImage::Format_RGBX8888;
  return QImage(picture.pixels.data(), picture.width, picture.height, picture.bytesPerRow, format);
}

// Qt's raster engine hands a fill of 96 rows or more to its thread pool in parts, and for a
// narrow band of a picture (a column strip's new columns) the hand-over costs many times the
// pixels. Slices of fewer rows stay on this thread; each pixel is still painted once, by the
// same spans and the same sampling, so the picture is the same.
const int kSliceDeviceRows = 64;

// The picture and its tint, in whatever clip the painter holds.
void paintWhole(QPainter& painter, const QImage& image, const QRectF& target, int tint) {
  painter.drawImage(target, image);
  if ((tint & 0xFFFFFF) == 0xFFFFFF) return;
  // The picture's colours multiplied by the tint.
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_Multiply);
  painter.fillRect(target, colorOf(tint));
  painter.restore();
}

// The painter's pixels before its own transform (a widget's, before the screen's ratio) that
// the target covers within the part the paint may reach: the painter's clip and the engine's,
// which holds a widget's paint to its region in the device's pixels.
QRect reachOf(QPainter& painter, const QRectF& target) {
  const QTransform toDevice = painter.deviceTransform();
  QRectF reach = toDevice.mapRect(target);
  if (painter.hasClipping()) reach &= toDevice.mapRect(painter.clipBoundingRect());
  const QRegion system = painter.paintEngine()->systemClip();
  if (!system.isEmpty()) reach &= QRectF(system.boundingRect());
  const QTransform fromDevice = (painter.worldTransform().inverted() * toDevice).inverted();
  return fromDevice.mapRect(reach).toAlignedRect();
}

// Slices of rows, each clipped to itself, painted one after another.
void paintInSlices(QPainter& painter, const QImage& image, const QRectF& target, int tint,
                   int ratio) {
  const QRect reach = reachOf(painter, target);
  const int rows = std::max(1, kSliceDeviceRows / ratio);
  if (reach.height() <= rows) {
    paintWhole(painter, image, target, tint);
    return;
  }
  const QTransform world = painter.worldTransform();
  for (int top = reach.top(); top <= reach.bottom(); top += rows) {
    painter.save();
    painter.setWorldTransform(QTransform());
    const int height = std::min(rows, reach.bottom() + 1 - top);
    painter.setClipRect(QRect(reach.left(), top, reach.width(), height), Qt::IntersectClip);
    painter.setWorldTransform(world);
    paintWhole(painter, image, target, tint);
    painter.restore();
  }
}

void paintPicture(QPainter& painter, const DrawOp& op) {
  if (op.picture == nullptr || op.picture->pixels.empty() || op.w <= 0.0f || op.h <= 0.0f) return;
  const QImage image = imageOf(*op.picture);
  const QRectF target(op.x, op.y, op.w, op.h);
  // Shrunk by the op or by the painter's own scale (a picture larger than the screen).
  const QRectF onDevice = painter.worldTransform().mapRect(target);
  const bool shrunk = onDevice.width() < image.width() || onDevice.height() < image.height();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, shrunk);
  // Slices are cut on whole device rows only at a whole ratio; otherwise painted at once.
  const qreal ratio = painter.device()->devicePixelRatio();
  if (ratio < 1.0 || ratio != std::floor(ratio) || onDevice.height() * ratio < kSliceDeviceRows) {
    paintWhole(painter, image, target, op.color);
    return;
  }
  paintInSlices(painter, image, target, op.color, static_cast<int>(ratio));
}

// A fill (the scan marker) shrunk with the picture stays at least one device pixel thick.
QRectF visibleFill(const QPainter& painter, const DrawOp& op) {
  QRectF r(op.x, op.y, op.w, op.h);
  const qreal sx = painter.worldTransform().m11();
  const qreal sy = painter.worldTransform().m22();
  if (sx > 0 && r.width() * sx < 1.0) r.setWidth(1.0 / sx);
  if (sy > 0 && r.height() * sy < 1.0) r.setHeight(1.0 / sy);
  return r;
}

}  // namespace

void paintDrawList(QPainter& painter, const DrawList& list, const QRect& view) {
  for (const DrawOp& op : list.ops()) {
    switch (op.kind) {
      case DrawOp::Kind::Clear: painter.fillRect(view, colorOf(op.color)); break;
      case DrawOp::Kind::Fill: painter.fillRect(visibleFill(painter, op), colorOf(op.color)); break;
      case DrawOp::Kind::Picture: paintPicture(painter, op); break;
    }
  }
}
