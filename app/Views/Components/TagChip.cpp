/*
 * Draws a rounded label whose size is worked out by the same helpers that the painting relies on.
 * fontFor() and insetsFor() give the measures for a size, widthFor() adds them up, sizeHint()
 * reports the result and paintEvent() places symbol and text to match. The symbol's side and the
 * gap after it are written out in both widthFor() and paintEvent(), so change them together or the
 * text no longer fits the chip.
 */
#include "Views/Components/TagChip.hpp"

#include <QPainter>
#include <QPainterPath>

#include "Views/Components/Contrast.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

TagChip::TagChip(const QString& text, std::optional<QColor> color,
                 std::optional<std::string> symbol, Size size, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), symbol_(std::move(symbol)), size_(size) {
  setObjectName(QStringLiteral("tagChip"));
  setFont(fontFor(size));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont TagChip::fontFor(Size size) {
  QFont font = Theme::font(TextStyle::body);
  switch (size) {
    case Size::mini:
      font.setPixelSize(9);
      font.setWeight(QFont::Bold);
      font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
      break;
    case Size::small:
      font.setPixelSize(10);
      font.setWeight(QFont::DemiBold);
      font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
      break;
    case Size::regular:
      // Starts again from the caption style, so the pixel size comes from Theme here, not from
      // this switch.
      font = Theme::font(TextStyle::caption);
      font.setWeight(QFont::Medium);
      font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
      break;
  }
  return font;
}

QMargins TagChip::insetsFor(Size size) {
  switch (size) {
    case Size::mini:
      return {6, 2, 6, 2};
    case Size::small:
      return {7, 2, 7, 2};
    case Size::regular:
      return {8, 3, 8, 3};
  }
  return {8, 3, 8, 3};
}

QColor TagChip::color() const { return color_.value_or(Theme::color(ColorRole::accent)); }

namespace {

// A chip that shows only its symbol is a short pill around it.
constexpr int kSymbolOnlyInset = 5;

}  // namespace

// Static, so a row can measure a chip before making one. With a font height of 11 and a text 30
// wide, a mini chip with a symbol takes 30 + 12 + 9 + 3 = 54, and its symbol alone 9 + 10 = 19.
int TagChip::widthFor(const QString& text, bool hasSymbol, Size size, bool symbolOnly) {
  const QFontMetrics metrics(fontFor(size));
  const int symbolSide = metrics.height() - 2;
  if (hasSymbol && symbolOnly) return symbolSide + 2 * kSymbolOnlyInset;
  const QMargins insets = insetsFor(size);
  int width = metrics.horizontalAdvance(text) + insets.left() + insets.right();
  if (hasSymbol) width += symbolSide + 3;
  return width;
}

void TagChip::setSymbolOnly(bool symbolOnly) {
  if (symbolOnly_ == symbolOnly) return;
  symbolOnly_ = symbolOnly;
  // The width hint depends on the flag, so the layout has to ask for it again.
  updateGeometry();
  update();
}

QSize TagChip::sizeHint() const {
  const QFontMetrics metrics(font());
  const QMargins insets = insetsFor(size_);
  return {widthFor(text_, symbol_.has_value(), size_, symbolOnly_),
          metrics.height() + insets.top() + insets.bottom()};
}

void TagChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF shape(rect());
  QPainterPath path;
  path.addRoundedRect(shape, shape.height() / 2, shape.height() / 2);
  painter.fillPath(path, Theme::withAlpha(color(), 0.15));
  const QMargins insets = insetsFor(size_);
  QRectF content = shape.marginsRemoved(QMarginsF(insets));
  if (symbolOnly()) {
    const int side = QFontMetrics(font()).height() - 2;
    const QRectF square(shape.center().x() - side / 2.0, shape.center().y() - side / 2.0, side,
                        side);
    // symbolOnly() is true only when a symbol is present, so the optional has a value here.
    Symbols::icon(*symbol_, color()).paint(&painter, square.toAlignedRect());
    return;
  }
  if (symbol_) {
    const int side = QFontMetrics(font()).height() - 2;
    Symbols::icon(*symbol_, color())
        .paint(&painter,
               QRect(int(content.left()), int(content.center().y() - side / 2.0), side, side));
    content.setLeft(content.left() + side + 3);
  }
  // The tint itself is often too pale (or too dark) to read on its own 15 % fill.
  const QColor fill =
      Contrast::over(Theme::withAlpha(color(), 0.15), Theme::color(ColorRole::windowBackground));
  // The text colour is worked out for a chip standing on the window background, whatever its
  // parent paints.
  painter.setPen(Theme::readable(color(), fill));
  painter.setFont(font());
  painter.drawText(content, Qt::AlignVCenter | Qt::AlignLeft, text_);
}

}  // namespace varno
