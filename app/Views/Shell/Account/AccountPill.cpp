/*
 * Shows the account as one wide button that follows the identity it was given. The constructor
 * lays out the children, registers an observer and fills them through refresh(), which then runs
 * again on each notification. The pointer entering or leaving flips a flag and asks for a repaint,
 * and painting draws the background from that flag alone.
 */
#include "Views/Shell/Account/AccountPill.hpp"

#include <QHBoxLayout>
#include <QPainter>

#include "Managers/Account/AccountIdentity.hpp"
#include "ViewModels/Account/AccountPanelModel.hpp"
#include "Views/Components/ElidedLabel.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"
#include "Views/Shell/Account/AccountAvatar.hpp"

namespace varno {

AccountPill::AccountPill(AccountIdentity& identity, QWidget* parent)
    : QAbstractButton(parent), identity_(identity) {
  setObjectName(QStringLiteral("accountPill"));
  setToolTip(qText(AccountPanelModel::pillHelp));
  setAccessibleName(qText(identity_.fullName()));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(8);
  avatar_ = new AccountAvatar(AccountPanelModel::pillAvatarSize, this);
  row->addWidget(avatar_);
  name_ = new ElidedLabel(QString(), Qt::ElideRight, this);
  name_->setObjectName(QStringLiteral("accountName"));
  QFont nameFont = Theme::font(TextStyle::subheadline);
  nameFont.setWeight(QFont::Medium);
  name_->setFont(nameFont);
  // The children let the mouse through, so a press on the name or the chevron lands on the button
  // itself.
  name_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The stretch gives the name all the spare width, which keeps the chevron at the right edge.
  row->addWidget(name_, 1);
  row->addSpacing(4);
  auto* chevron = new QLabel(this);
  chevron->setPixmap(
      Symbols::icon(AccountPanelModel::pillSymbol, ColorRole::secondaryText).pixmap(10, 10));
  chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chevron);
  token_ = identity_.addObserver([this] { refresh(); });
  refresh();
}

// The observer captures this, so it must be gone before the pill is; the identity has to outlive
// the pill.
AccountPill::~AccountPill() { identity_.removeObserver(token_); }

void AccountPill::refresh() {
  avatar_->setName(identity_.fullName());
  avatar_->setPicture(AccountAvatar::pictureOf(identity_));
  name_->setText(qText(identity_.fullName()));
}

void AccountPill::paintEvent(QPaintEvent*) {
  // Without the pointer nothing is painted here, and the sidebar shows through.
  if (!hovering_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::withAlpha(Theme::color(ColorRole::primaryText), 0.08));
  // Half the height as radius makes the ends full semicircles: a pill 41 high has a shape 40 high
  // and a radius of 20.
  painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
}

void AccountPill::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void AccountPill::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace varno
