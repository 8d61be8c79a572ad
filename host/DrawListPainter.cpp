#include "DrawListPainter.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "DrawList.h"

namespace {

QColor colorOf(int rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb) | 0xFF000000u); }

// The pixels as they are, not copied. Alpha is not blended: pictures are opaque.
QImage imageOf(const DrawPicture& picture) {
  QImage::Format format = QImage::Format_RGB888;
  if (picture.bytesPerPixel == 1) format = QImage::Format_Grayscale8;
  if (picture.bytesPerPixel == 4) format = QImage::Format_RGBX8888;
  return QImage(picture.pixels.data(), picture.width, picture.height, picture.bytesPerRow,
                format);
}

void paintPicture(QPainter& painter, const DrawOp& op) {
  if (op.picture == nullptr || op.picture->pixels.empty() || op.w <= 0.0f || op.h <= 0.0f) return;
  const QImage image = imageOf(*op.picture);
  const QRectF target(op.x, op.y, op.w, op.h);
  // Shrunk by the op or by the painter's own scale (a picture larger than the screen).
  const QRectF onDevice = painter.worldTransform().mapRect(target);
  const bool shrunk = onDevice.width() < image.width() || onDevice.height() < image.height();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, shrunk);
  painter.drawImage(target, image);
  if ((op.color & 0xFFFFFF) == 0xFFFFFF) return;
  // The picture's colours multiplied by the tint.
  painter.save();
  painter.setCompositionMode(QPainter::CompositionMode_Multiply);
  painter.fillRect(target, colorOf(op.color));
  painter.restore();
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
      case DrawOp::Kind::Clear:
        painter.fillRect(view, colorOf(op.color));
        break;
      case DrawOp::Kind::Fill:
        painter.fillRect(visibleFill(painter, op), colorOf(op.color));
        break;
      case DrawOp::Kind::Picture:
        paintPicture(painter, op);
        break;
    }
  }
}
