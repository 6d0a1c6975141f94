/*
 * Builds the small widgets and styles that the onboarding steps are put together from. The free
 * functions turn theme roles, symbols and plain strings into ready labels, and both label() forms
 * end in the one that takes a font and a colour. WrappingLabel reports a small minimum height so
 * that layouts can size it by width. OnboardingCard paints its own surface and sends clicks and
 * Space to one callback, which also decides whether it can take the focus.
 */
#include "Views/Onboarding/OnboardingViewKit.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Views/Components/ButtonStyles.hpp"
#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"

namespace varno {
namespace OnboardingViewKit {

// Starts from the theme's title3 so that the family stays the theme's, and changes only size and
// weight.
QFont largeTitleFont() {
  QFont font = Theme::font(TextStyle::title3);
  font.setPixelSize(26);
  font.setWeight(QFont::Bold);
  return font;
}

QFont title2Font() {
  QFont font = Theme::font(TextStyle::title3);
  font.setPixelSize(21);
  font.setWeight(QFont::Bold);
  return font;
}

QColor color(OnboardingColor color) {
  switch (color) {
    case OnboardingColor::accent:
      return Theme::color(ColorRole::accent);
    case OnboardingColor::secondary:
      return Theme::color(ColorRole::secondaryText);
    case OnboardingColor::blue:
      return Theme::color(ColorRole::blue);
    case OnboardingColor::green:
      return Theme::color(ColorRole::green);
    case OnboardingColor::orange:
      return Theme::color(ColorRole::orange);
    case OnboardingColor::yellow:
      return Theme::color(ColorRole::yellow);
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new colour lacks a case.
  return Theme::color(ColorRole::secondaryText);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              bool wrap) {
  auto* result = wrap ? new WrappingLabel(text, parent) : new QLabel(text, parent);
  result->setFont(font);
  setTextColor(result, color);
  // Plain text keeps names and paths that contain markup characters from being read as rich text.
  result->setTextFormat(Qt::PlainText);
  return result;
}

QLabel* label(const QString& text, TextStyle style, ColorRole role, QWidget* parent, bool wrap) {
  return label(text, Theme::font(style), Theme::color(role), parent, wrap);
}

// Fixes the label to the size of the symbol, so swapping one symbol for another of the same size
// moves nothing around it.
void setSymbol(QLabel* label, std::string_view name, const QColor& color, int size) {
  label->setPixmap(Symbols::icon(name, color).pixmap(size, size));
  label->setFixedSize(size, size);
}

QLabel* symbol(std::string_view name, const QColor& color, int size, QWidget* parent) {
  auto* result = new QLabel(parent);
  setSymbol(result, name, color, size);
  return result;
}

// Equal stretches on both sides share what is left: in a column 600 wide, a widget of 360 leaves
// 240, so 120 on each side.
void addCentred(QBoxLayout* column, QWidget* widget, int width) {
  widget->setFixedWidth(width);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  row->addWidget(widget);
  row->addStretch(1);
  column->addLayout(row);
}

void copyPlainText(const std::string& text) {
  auto* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(qText(text));
}

// The button starts without text or icon, so setFace() must be called before it is shown. An empty
// action is allowed and makes the click do nothing.
CopyButton::CopyButton(Look look, const QString& tooltip, std::function<void()> action,
                       QWidget* parent)
    : QPushButton(parent) {
  if (look == Look::borderless) {
    setFlat(true);
    setFont(Theme::font(TextStyle::callout));
  } else {
    applyButtonLook(this, ButtonLook::bordered);
    setMinimumHeight(30);
  }
  setToolTip(tooltip);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

void CopyButton::setFace(std::string_view label, std::string_view symbol) {
  setText(qText(label));
  setIcon(Symbols::icon(symbol, ColorRole::accent));
}

}  // namespace OnboardingViewKit

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

QSize WrappingLabel::minimumSizeHint() const {
  // The toolkit's guess is the height at a narrow width; the layouts ask heightForWidth() for
  // the height at the width they give.
  return {QLabel::minimumSizeHint().width(), fontMetrics().height()};
}

OnboardingCard::OnboardingCard(QWidget* parent, double radius) : QWidget(parent), radius_(radius) {}

// An empty function makes the card plain again: it gives up the focus policy and the hand cursor,
// and the handlers below pass their events on.
void OnboardingCard::setTappable(std::function<void()> onTap) {
  onTap_ = std::move(onTap);
  setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void OnboardingCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), radius_, radius_);
  painter.fillPath(shape, Theme::color(ColorRole::controlBackground));
  // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the ring inside
  // the widget. The radius shrinks with it, from 12 to 11 on a default card.
  if (hasFocus()) {
    painter.setPen(QPen(Theme::color(ColorRole::accent), 2));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius_ - 1, radius_ - 1);
  }
}

// Acts on release, and only inside the card, so a press can be called off by dragging away before
// letting go.
void OnboardingCard::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    onTap_();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void OnboardingCard::keyPressEvent(QKeyEvent* event) {
  if (onTap_ && event->key() == Qt::Key_Space) {
    onTap_();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The focus ring depends on hasFocus(), so gaining or losing the focus has to repaint the card.
void OnboardingCard::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void OnboardingCard::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

}  // namespace varno
