/*
 * Draws an account as a circle holding either its picture or a short text made from its name. The
 * setters only store their value and ask for a repaint, and the choice between picture and text is
 * made while painting, so name and picture can arrive in any order.
 */
#include "Views/Shell/Account/AccountAvatar.hpp"

#include <QPainter>
#include <QPainterPath>

#include "Managers/Account/AccountIdentity.hpp"
#include "ViewModels/Account/AccountInitials.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

AccountAvatar::AccountAvatar(int size, QWidget* parent)
    : QWidget(parent), size_(size), text_(qText(avatarText(""))) {
  setObjectName(QStringLiteral("accountAvatar"));
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AccountAvatar::setName(std::string_view name) {
  text_ = qText(avatarText(name));
  update();
}

void AccountAvatar::setPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

QImage AccountAvatar::pictureOf(const AccountIdentity& identity) {
  const auto& bytes = identity.avatarData();
  if (!bytes) return {};
  // Bytes that cannot be decoded give a null image, which painting treats like no picture.
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size()));
}

void AccountAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF circle(0, 0, size_, size_);
  QPainterPath clip;
  clip.addEllipse(circle);
  painter.setClipPath(clip);
  if (!picture_.isNull()) {
    // Scaled to fill, the overflow cut evenly on both sides.
    const QImage scaled =
        picture_.scaled(size_, size_, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // A 200 by 100 picture at size 40 is scaled to 80 by 40 and drawn at x = -20, so the clip
    // hides 20 pixels on each side.
    painter.drawImage(QPointF((size_ - scaled.width()) / 2.0, (size_ - scaled.height()) / 2.0),
                      scaled);
  } else {
    painter.fillPath(clip, Theme::color(ColorRole::accentFill));
    QFont font = Theme::font(TextStyle::body);
    // Size 40 gives 16.8, rounded to 17; the floor of 1 is there because Qt rejects a pixel size
    // of zero.
    font.setPixelSize(std::max(1, qRound(size_ * 0.42)));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Theme::color(ColorRole::onAccent));
    painter.drawText(circle, Qt::AlignCenter, text_);
  }
  painter.setClipping(false);
  painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::separator), 0.5), 1));
  painter.setBrush(Qt::NoBrush);
  // Inset by half the pen's width, so the one-pixel ring lies wholly inside the widget.
  painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace varno
