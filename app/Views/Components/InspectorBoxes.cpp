/*
 * Builds the tinted boxes that carry notes and warnings in an inspector. Both constructors
 * assemble their text from makeSymbolLabel(), and the warning box adds a message label below it.
 * The backgrounds are not part of the layout: each paintEvent() passes its colours and corner
 * radius to paintBox(), which fills the whole widget before the child labels are drawn over it.
 */
#include "Views/Components/InspectorBoxes.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

void paintBox(QWidget* widget, const QColor& fill, double radius, const QColor& border) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(widget->rect()), radius, radius);
  painter.fillPath(path, fill);
  // An invalid colour, as a default QColor() is, means no border; InspectorCallout relies on this.
  if (border.isValid()) {
    // Stroked inside the edge: the 1-px line sits half a pixel in.
    QPainterPath inner;
    // In a box 100 wide with radius 10, the path runs from 0.5 to 99.5 with radius 9.5, so the
    // 1-px pen covers 0 to 1 at the left edge and none of it is clipped.
    inner.addRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5,
                         radius - 0.5);
    painter.setPen(QPen(border, 1));
    painter.drawPath(inner);
  }
}

}  // namespace

QWidget* makeSymbolLabel(const std::string& symbol, const QString& text, const QFont& font,
                         const QColor& color, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // One line's height in the given font serves as the symbol's side. With the top alignment below,
  // the symbol stays beside the first line when the text wraps.
  const int side = QFontMetrics(font).height();
  auto* icon = new QLabel(holder);
  icon->setObjectName(QStringLiteral("symbol"));
  icon->setPixmap(Symbols::icon(symbol, color).pixmap(side, side));
  icon->setFixedSize(side, side);
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* label = new QLabel(text, holder);
  label->setObjectName(QStringLiteral("text"));
  // Plain text keeps QLabel from guessing the format, so angle brackets in the text appear as
  // typed instead of being read as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  setTextColor(label, color);
  row->addWidget(label, 1);
  return holder;
}

InspectorCallout::InspectorCallout(const QString& text, const std::string& symbol,
                                   const QColor& color, bool prominent, QWidget* parent)
    : QWidget(parent),
      textColor_(prominent ? color : Theme::color(ColorRole::secondaryText)),
      fill_(Theme::withAlpha(color, 0.10)) {
  setObjectName(QStringLiteral("inspectorCallout"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(
      makeSymbolLabel(symbol, text, Theme::font(TextStyle::caption), textColor_, this));
  // The vertical size hint acts as a floor: a layout may stretch the box but not squeeze it below
  // the hint. Minimum lacks the expand flag, so InspectorContentShell does not count the box as a
  // flexible child.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void InspectorCallout::paintEvent(QPaintEvent*) { paintBox(this, fill_, 8, QColor()); }

InspectorWarningBox::InspectorWarningBox(const QString& title, const QString& message,
                                         const std::string& symbol, const QColor& color,
                                         QWidget* parent)
    : QWidget(parent), color_(color) {
  setObjectName(QStringLiteral("inspectorWarningBox"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(6);
  QFont titleFont = Theme::font(TextStyle::callout);
  titleFont.setWeight(QFont::DemiBold);
  auto* heading = makeSymbolLabel(symbol, title, titleFont, color, this);
  // This names the holder; the labels inside keep the names "symbol" and "text".
  heading->setObjectName(QStringLiteral("warningTitle"));
  layout->addWidget(heading);
  auto* body = new QLabel(message, this);
  body->setObjectName(QStringLiteral("warningMessage"));
  body->setTextFormat(Qt::PlainText);
  body->setWordWrap(true);
  body->setFont(Theme::font(TextStyle::caption));
  setTextColor(body, Theme::color(ColorRole::secondaryText));
  layout->addWidget(body);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void InspectorWarningBox::paintEvent(QPaintEvent*) {
  paintBox(this, Theme::withAlpha(color_, 0.10), 10, Theme::withAlpha(color_, 0.30));
}

}  // namespace varno
