/*
 * Softens images and builds shadows from them. shadowOf() paints a tinted silhouette and hands it
 * to blurredImage(), which blurs through a temporary graphics scene, while frostedImage() gets its
 * softness from rescaling alone.
 */
#include "Views/Components/ImageEffects.hpp"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <algorithm>

namespace varno {

QImage blurredImage(const QImage& image, double radius) {
  if (image.isNull()) return {};
  QGraphicsScene scene;
  auto* item = scene.addPixmap(QPixmap::fromImage(image));
  auto* blur = new QGraphicsBlurEffect;
  blur->setBlurRadius(radius);
  blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
  // The item owns the effect and the scene owns the item, so both go with the local scene.
  item->setGraphicsEffect(blur);
  QImage blurred(image.size(), QImage::Format_ARGB32_Premultiplied);
  blurred.fill(Qt::transparent);
  QPainter painter(&blurred);
  scene.render(&painter, QRectF(), QRectF(QPointF(0, 0), QSizeF(image.size())));
  painter.end();
  return blurred;
}

QImage frostedImage(const QImage& image, double radius) {
  if (image.isNull()) return {};
  // Radius 30 gives a factor of 10, so 400×200 shrinks to 40×20 and grows back. Up to radius 3 the
  // factor stays 1.
  const double factor = std::max(1.0, radius / 3.0);
  const QSize small(std::max(1, qRound(image.width() / factor)),
                    std::max(1, qRound(image.height() / factor)));
  return image.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .scaled(image.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage shadowOf(const QImage& image, const QColor& color, double radius, int margin) {
  QImage shape(image.size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
  shape.fill(Qt::transparent);
  QPainter painter(&shape);
  painter.drawImage(margin, margin, image);
  // SourceIn keeps the alpha painted so far and replaces its colour, which leaves a flat
  // silhouette.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(shape.rect(), color);
  painter.end();
  return blurredImage(shape, radius);
}

}  // namespace varno
