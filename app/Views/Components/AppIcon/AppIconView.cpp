/*
 * Paints the application icon and animates the change between its light and dark artwork. A change
 * of the stored choice or of the palette is passed to the flip, which decides the artwork shown
 * and the target angle and then notifies flipChanged(). That sets the drawn angle at once or
 * starts an animation towards it, and each step repaints the widget. Nothing is passed on before
 * the widget is first shown, when the flip is told that it has appeared.
 */
#include "Views/Components/AppIcon/AppIconView.hpp"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

#include "Views/Components/AppIcon/AppIconArtwork.hpp"
#include "Views/Components/BrandMark.hpp"
#include "Views/Components/ImageEffects.hpp"
#include "Views/Components/Motion.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// As an alpha value this is 255 × 0.22, rounded to 56.
constexpr double shadowOpacity = 0.22;

}  // namespace

AppIconView::AppIconView(int size, std::optional<AppIconChoice> choice,
                         ObservableUserDefaults& defaults, Dispatcher& dispatcher, QWidget* parent)
    : QWidget(parent),
      size_(size),
      margin_(int(std::ceil(size * 0.17))),
      choice_(choice),
      defaults_(defaults),
      flip_(dispatcher, [this] { return resolvedDark(); }) {
  setObjectName(QStringLiteral("appIconView"));
  // The margin on each side holds the shadow. For a size of 64 it is 10.88 rounded up to 11, so
  // the widget's side is 86.
  setFixedSize(size + 2 * margin_, size + 2 * margin_);
  if (AppIconArtwork::image(false) || AppIconArtwork::image(true)) {
    setAccessibleName(QStringLiteral("Varno app icon"));
  }
  // A view with a fixed choice does not depend on the stored one and leaves the token at 0, which
  // the destructor reads as nothing to remove.
  if (!choice_) {
    choiceObserver_ = defaults_.addObserver(appIconChoiceKey, [this] {
      if (appeared_) flip_.resolvedChanged();
    });
  }
  turn_ = new QVariantAnimation(this);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    drawnAngle_ = value.toDouble();
    update();
  });
  // The flip is a member and goes away with the view, so this observer needs no removal.
  flip_.addObserver([this] { flipChanged(); });
}

AppIconView::~AppIconView() {
  if (choiceObserver_) defaults_.removeObserver(choiceObserver_);
}

// A fixed choice wins over the stored one. The namespace is spelled out because this method's name
// hides the free function.
bool AppIconView::resolvedDark() const {
  return varno::resolvedDark(choice_.value_or(currentAppIconChoice(defaults_)), Theme::isDark());
}

// Only the first show counts; hiding and showing the widget again does not restart the flip.
void AppIconView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (appeared_) return;
  appeared_ = true;
  flip_.appear();
}

void AppIconView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new appearance arrives as a new palette.
  if (appeared_ && event->type() == QEvent::PaletteChange) flip_.resolvedChanged();
}

// With motion off, or when the angle is already drawn, the target is taken at once. Any running
// animation is stopped first, since its next step would overwrite the angle.
void AppIconView::flipChanged() {
  const double target = flip_.flipAngle();
  if (!Motion::enabled() || target == drawnAngle_) {
    turn_->stop();
    drawnAngle_ = target;
  } else if (target == 90) {
    // Edge-on, easing in.
    turn_->stop();
    // Starts from the angle on screen, so a turn that interrupts another goes on without a jump.
    turn_->setStartValue(drawnAngle_);
    turn_->setEndValue(90.0);
    turn_->setDuration(160);
    turn_->setEasingCurve(QEasingCurve::InQuad);
    turn_->start();
  } else {
    // The artwork is swapped edge-on: the turn comes back from the other side, easing out.
    turn_->stop();
    turn_->setStartValue(-90.0);
    turn_->setEndValue(target);
    turn_->setDuration(180);
    turn_->setEasingCurve(QEasingCurve::OutQuad);
    drawnAngle_ = -90;
    turn_->start();
  }
  update();
}

QImage AppIconView::iconLayer(bool dark) const {
  QImage layer(size(), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  // Near 90 degrees the turned icon has almost no width. At 89.5 the cosine is about 0.009 and the
  // layer stays empty; at 89 it is about 0.017 and the icon is drawn.
  if (std::abs(std::cos(drawnAngle_ * M_PI / 180)) < 0.01) return layer;  // edge-on: nothing
  QPainter painter(&layer);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QPointF centre = QRectF(layer.rect()).center();
  // Rotation works about the origin, so the centre is moved there and back; the icon then turns
  // about its own vertical middle line.
  QTransform turn;
  turn.translate(centre.x(), centre.y());
  turn.rotate(drawnAngle_, Qt::YAxis);
  turn.translate(-centre.x(), -centre.y());
  painter.setTransform(turn);
  const QRectF icon(margin_, margin_, size_, size_);
  if (const auto artwork = AppIconArtwork::image(dark)) {
    // The face is clipped and drawn upright in its own image, and the painter's transform then
    // turns face and shadow together.
    QImage face(size_, size_, QImage::Format_ARGB32_Premultiplied);
    face.fill(Qt::transparent);
    QPainter facePainter(&face);
    facePainter.setRenderHint(QPainter::Antialiasing);
    facePainter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath rounded;
    const double radius = AppIconArtwork::cornerRadius(size_);
    rounded.addRoundedRect(QRectF(face.rect()), radius, radius);
    facePainter.setClipPath(rounded);
    const QImage scaled =
        artwork->scaled(face.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    facePainter.drawImage((face.width() - scaled.width()) / 2,
                          (face.height() - scaled.height()) / 2, scaled);
    facePainter.end();
    const QImage shadow =
        shadowOf(face, QColor(0, 0, 0, qRound(255 * shadowOpacity)), size_ * 0.12, margin_);
    painter.drawImage(QPointF(0, size_ * 0.05), shadow);
    painter.drawImage(icon.topLeft(), face);
  } else {
    BrandMark::paint(painter, icon, Theme::color(ColorRole::accent));
  }
  return layer;
}

void AppIconView::paintEvent(QPaintEvent*) {
  // Until the flip names an artwork, the one in effect is drawn.
  const bool dark = flip_.shownDark().value_or(resolvedDark());
  const QImage layer = iconLayer(dark);
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Taken from the finished layer, so the brand mark gets a shadow too; it is left out for as long
  // as the flip is turning.
  if (!flip_.flipping()) {
    const QImage shadow =
        shadowOf(layer, QColor(0, 0, 0, qRound(255 * shadowOpacity)), size_ * 0.12, 0);
    painter.drawImage(QPointF(0, size_ * 0.05), shadow);
  }
  painter.drawImage(0, 0, layer);
}

}  // namespace varno
