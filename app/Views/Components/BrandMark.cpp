/*
 * Paints the brand mark in a given tint, from the glyph image or, without it, from a shape built
 * in code. The static paint() does the work for this widget and for other painters, and restores
 * the painter's state afterwards. The widget paints into a transparent layer first, because the
 * built shape erases part of its target.
 */
#include "Views/Components/BrandMark.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <optional>

#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// The static local is set on the first call, and a failed load is remembered as well, so
// hasGlyph() and paint() agree for the whole process.
const std::optional<QImage>& glyph() {
  static const std::optional<QImage> image = []() -> std::optional<QImage> {
    QImage loaded(QStringLiteral(":/VarnoGlyph.png"));
    if (loaded.isNull()) return std::nullopt;
    return loaded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }();
  return image;
}

}  // namespace

BrandMark::BrandMark(int size, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("brandMark"));
  setFixedSize(size, size);
}

bool BrandMark::hasGlyph() { return glyph().has_value(); }

void BrandMark::paint(QPainter& painter, const QRectF& rect, const QColor& tint) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (const auto& image = glyph()) {
    // A template: the glyph's alpha filled with the tint.
    QImage tinted = image->scaled(rect.size().toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter tint_painter(&tinted);
    // Keeps the glyph's alpha and replaces its colour: a half transparent pixel ends up as the
    // tint at half strength.
    tint_painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint_painter.fillRect(tinted.rect(), tint);
    tint_painter.end();
    const QPointF at = rect.center() - QPointF(tinted.width() / 2.0, tinted.height() / 2.0);
    painter.drawImage(at, tinted);
  } else {
    // For a side of 100 the inset takes 6 from each edge, leaving a square of 88 with a corner
    // radius of about 19.
    const double side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const QRectF inset = square.adjusted(side * 0.06, side * 0.06, -side * 0.06, -side * 0.06);
    QPainterPath path;
    path.addRoundedRect(inset, inset.width() * 0.22, inset.width() * 0.22);
    painter.fillPath(path, tint);
    // The "V" is cut out of the square, as a filled symbol does.
    QPainterPath v;
    const double w = inset.width();
    const QPointF o = inset.topLeft();
    v.moveTo(o + QPointF(w * 0.24, w * 0.26));
    v.lineTo(o + QPointF(w * 0.50, w * 0.76));
    v.lineTo(o + QPointF(w * 0.76, w * 0.26));
    // Erases what the target already holds under the stroke, not just the square. Callers
    // therefore need a transparent layer of their own, or the "V" would also cut through their
    // background.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    painter.setPen(QPen(Qt::black, w * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(v);
  }
  painter.restore();
}

void BrandMark::paintEvent(QPaintEvent*) {
  // Sized in device pixels to stay sharp: a widget of 24 at a ratio of 2 gets a 48 by 48 image.
  // Setting the ratio lets the painting go on in widget coordinates.
  QImage layer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(devicePixelRatioF());
  layer.fill(Qt::transparent);
  QPainter layerPainter(&layer);
  paint(layerPainter, QRectF(rect()), Theme::color(ColorRole::accent));
  layerPainter.end();
  QPainter painter(this);
  painter.drawImage(0, 0, layer);
}

}  // namespace varno
