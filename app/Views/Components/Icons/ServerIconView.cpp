/*
 * Shows a square icon that begins as a symbol and becomes an image once the cache has one. The
 * first show event, or a changed address after it, runs load(), which either settles at once or
 * keeps a ticket whose answer reaches arrived(). Both leave their result in image_, resolved_ and
 * imageOpacity_, from which paintEvent() mixes symbol and image.
 */
#include "Views/Components/Icons/ServerIconView.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "Views/Components/Motion.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

ServerIconView::ServerIconView(ImageCache* cache, std::optional<std::string> url,
                               std::string fallbackSymbol, int size, QWidget* parent)
    : QWidget(parent),
      cache_(cache),
      url_(std::move(url)),
      fallbackSymbol_(std::move(fallbackSymbol)),
      size_(size),
      fade_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("serverIcon"));
  setFixedSize(size, size);
  fade_->setDuration(200);
  fade_->setEasingCurve(QEasingCurve::InOutQuad);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    imageOpacity_ = value.toDouble();
    update();
  });
}

ServerIconView::~ServerIconView() = default;

void ServerIconView::setUrl(std::optional<std::string> url) {
  if (url == url_) return;
  url_ = std::move(url);
  if (shown_) load();
}

double ServerIconView::symbolOpacity() const { return resolved_ || !url_ ? 1.0 : fadedOpacity; }

void ServerIconView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  load();
}

void ServerIconView::load() {
  // Cancelling comes first, so a late answer for the previous address cannot replace what the new
  // one brings. The fade is stopped too, so it no longer moves imageOpacity_.
  ticket_.cancel();
  fade_->stop();
  image_ = QImage();
  fitted_ = QImage();
  resolved_ = false;
  if (!url_ || !cache_) {
    resolved_ = true;
  } else if (QImage known = cache_->memoryImage(*url_); !known.isNull()) {
    // Seen before in this run: no placeholder in between.
    image_ = std::move(known);
    imageOpacity_ = 1;
    resolved_ = true;
  } else {
    // The callback holds a bare pointer to this view. Since ticket_ is a member, destroying the
    // view cancels the load and drops the answer.
    ticket_ = cache_->load(*url_, [this](QImage image) { arrived(std::move(image)); });
  }
  update();
}

void ServerIconView::arrived(QImage image) {
  image_ = std::move(image);
  fitted_ = QImage();
  resolved_ = true;
  imageOpacity_ = 1;
  if (!image_.isNull() && Motion::enabled()) {
    imageOpacity_ = 0;
    fade_->start();
  }
  update();
}

void ServerIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF square(0, 0, size_, size_);
  const double radius = size_ * 0.24;
  QPainterPath shape;
  shape.addRoundedRect(square, radius, radius);
  const QColor primary = Theme::color(ColorRole::primaryText);
  painter.fillPath(shape, Theme::withAlpha(primary, 0.04));
  painter.save();
  painter.setClipPath(shape);
  const double showing = image_.isNull() ? 0 : imageOpacity_;
  // During a fade both are drawn: at imageOpacity_ 0.25 the symbol is painted at 0.75 and the
  // image over it at 0.25. arrived() has set resolved_ by then, so symbolOpacity() gives 1, not
  // 0.45.
  if (showing < 1) {
    const int side = qRound(size_ * 0.55);
    const QPixmap symbol = Symbols::icon(fallbackSymbol_, ColorRole::accent)
                               .pixmap(QSize(side, side), devicePixelRatioF());
    painter.setOpacity(symbolOpacity() * (1 - showing));
    painter.drawPixmap(QRectF((size_ - side) / 2.0, (size_ - side) / 2.0, side, side), symbol,
                       QRectF(symbol.rect()));
  }
  if (showing > 0) {
    const double ratio = devicePixelRatioF();
    if (fitted_.isNull() || fittedRatio_ != ratio) {
      // Scaled once per image and screen, not at every paint of a long list.
      const QSizeF side = QSizeF(image_.size()).scaled(square.size() * ratio, Qt::KeepAspectRatio);
      // Measured in device pixels: at size_ 40 and ratio 2, a 160×80 image becomes 80×40 here and
      // is drawn 40×20 at (0, 10). A very thin image could round to a side of 0, hence the floor
      // of 1.
      fitted_ = image_.scaled(side.toSize().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio,
                              Qt::SmoothTransformation);
      fittedRatio_ = ratio;
    }
    const QSizeF shown = QSizeF(fitted_.size()) / ratio;
    painter.setOpacity(showing);
    painter.drawImage(
        QRectF(QPointF((size_ - shown.width()) / 2, (size_ - shown.height()) / 2), shown), fitted_);
  }
  painter.restore();
  // A hairline inside the edge.
  const double line = 0.5;
  // Inset by half the line's width, 0.25, so the stroke's outer edge meets the edge of the filled
  // shape; the radius shrinks by as much to keep both curves parallel.
  QPainterPath border;
  border.addRoundedRect(square.adjusted(line / 2, line / 2, -line / 2, -line / 2),
                        radius - line / 2, radius - line / 2);
  painter.setPen(QPen(Theme::withAlpha(primary, 0.08), line));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(border);
}

}  // namespace varno
