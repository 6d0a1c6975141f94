/*
 * Lays out a row of swatches by arithmetic instead of a layout and paints them all in one
 * paintEvent(). Transparent child buttons lie over the painted circles and supply clicks, focus
 * and tooltips. A click only calls onPicked; the ring and the check move when the owner answers
 * with setSelection(). swatchRect() is the shared geometry for the buttons, the label's position
 * and the painting, so these stay aligned as long as each goes through it.
 */
#include "Views/Settings/AccentPicker.hpp"

#include <QConicalGradient>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "Views/Components/QtText.hpp"
#include "Views/Components/Symbols.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {
namespace {

// The margin around a swatch that its ring needs: 3 + 2 = 5.
constexpr int kAccentPickerOuter = AccentPicker::ringGap + AccentPicker::ringWidth;

// A swatch's hit area: drawn by the picker, it only takes clicks, the focus and the tooltip.
class AccentSwatchButton final : public QAbstractButton {
 public:
  explicit AccentSwatchButton(QWidget* parent) : QAbstractButton(parent) {
    // StrongFocus accepts both Tab and a click, so the swatches can be reached from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // QAbstractButton leaves paintEvent() pure virtual, so an override has to exist even though it
  // draws nothing.
  void paintEvent(QPaintEvent*) override {}
  bool event(QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      // The dotted focus ring is painted by the picker, outside this button's own rectangle, so
      // the parent has to repaint when the focus comes or goes.
      parentWidget()->update();
    }
    return QAbstractButton::event(event);
  }
};

QColor accentPickerColor(AccentChoice choice) {
  // A choice without a fixed colour falls back to the primary text colour.
  if (const auto rgb = fixedColor(choice)) return QColor::fromRgb(*rgb);
  return Theme::color(ColorRole::primaryText);
}

}  // namespace

AccentPicker::AccentPicker(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("accentPicker"));
  for (std::size_t index = 0; index < allAccentChoices.size(); ++index) {
    const auto choice = allAccentChoices[index];
    auto* button = new AccentSwatchButton(this);
    button->setObjectName(QStringLiteral("accent.") + qText(rawValue(choice)));
    button->setToolTip(qText(label(choice)));
    button->setAccessibleName(qText(label(choice)));
    button->setGeometry(swatchRect(index).toRect());
    // onPicked is looked up at the time of the click, so the owner may set it after construction,
    // and a press without one is ignored.
    connect(button, &QAbstractButton::clicked, this, [this, choice] {
      if (onPicked) onPicked(choice);
    });
    swatches_[index] = button;
  }
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("accentLabel"));
  label_->setFont(Theme::font(TextStyle::caption));
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, Theme::color(ColorRole::secondaryText));
  label_->setPalette(palette);
  // With nine choices the last swatch ends at 5 + 8 × 31 + 22 = 275, and its ring at 280. The
  // label starts at 288 and gets what sizeHint() leaves, which is exactly the widest label.
  const int swatchesRight =
      int(swatchRect(allAccentChoices.size() - 1).right()) + kAccentPickerOuter;
  label_->setGeometry(swatchesRight + 8, 0, sizeHint().width() - swatchesRight - 8,
                      sizeHint().height());
  label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QRectF AccentPicker::swatchRect(std::size_t index) const {
  // One step is 22 + 9 = 31, so index 0 starts at x = 5 and index 1 at x = 36.
  return QRectF(kAccentPickerOuter + double(index) * (swatchSize + spacing), kAccentPickerOuter,
                swatchSize, swatchSize);
}

QSize AccentPicker::sizeHint() const {
  // The swatches with room for the ring, at least 8 of space, and the widest label.
  const QFontMetrics metrics(Theme::font(TextStyle::caption));
  // Measuring all the labels, not just the current one, keeps the row's width the same whichever
  // choice is checked.
  int labelWidth = 0;
  for (const auto choice : allAccentChoices) {
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(qText(label(choice))));
  }
  // The last swatch has no gap after it, so one spacing is taken off: 9 × 31 − 9 = 270.
  const int swatches = int(allAccentChoices.size()) * (swatchSize + spacing) - spacing;
  return {2 * kAccentPickerOuter + swatches + 8 + labelWidth, swatchSize + 2 * kAccentPickerOuter};
}

QAbstractButton* AccentPicker::swatch(AccentChoice choice) const {
  for (std::size_t index = 0; index < allAccentChoices.size(); ++index) {
    if (allAccentChoices[index] == choice) return swatches_[index];
  }
  // Reached only for a value that isn't in allAccentChoices, so callers have to allow for null.
  return nullptr;
}

void AccentPicker::setSelection(std::optional<AccentChoice> checked, const QString& label) {
  checked_ = checked;
  label_->setText(label);
  update();
}

void AccentPicker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor separator = Theme::withAlpha(Theme::color(ColorRole::separator), 0.6);
  for (std::size_t index = 0; index < allAccentChoices.size(); ++index) {
    const auto choice = allAccentChoices[index];
    const QRectF rect = swatchRect(index);
    painter.setPen(Qt::NoPen);
    if (choice == AccentChoice::system) {
      // The gradient starts at twelve o'clock and runs anticlockwise. Red is both the first and
      // the last of the seven stops, which lie a sixth apart, so no seam shows where the wheel
      // closes.
      QConicalGradient wheel(rect.center(), 90);
      const std::array<QColor, 7> stops{Qt::red,  QColor(0xFF9500), Qt::yellow, QColor(0x34C759),
                                        Qt::blue, QColor(0xAF52DE), Qt::red};
      for (std::size_t stop = 0; stop < stops.size(); ++stop) {
        wheel.setColorAt(double(stop) / double(stops.size() - 1), stops[stop]);
      }
      painter.setBrush(wheel);
      painter.drawEllipse(rect);
    } else if (choice == AccentChoice::monotone) {
      // Half filled: the left half in the primary text colour, as the symbol shows it.
      const QColor ink = Theme::color(ColorRole::primaryText);
      painter.setPen(QPen(ink, 1.5));
      painter.setBrush(Qt::NoBrush);
      // Half of the 1.5 pen falls outside the path, so an inset of 0.75 keeps the outline within
      // the swatch.
      painter.drawEllipse(rect.adjusted(0.75, 0.75, -0.75, -0.75));
      QPainterPath half;
      half.moveTo(rect.center());
      // Starts at the top and sweeps 180 degrees anticlockwise through the left side to the
      // bottom; closing the path returns to the centre.
      half.arcTo(rect, 90, 180);
      half.closeSubpath();
      painter.setPen(Qt::NoPen);
      painter.setBrush(ink);
      painter.drawPath(half);
    } else {
      painter.setBrush(accentPickerColor(choice));
      painter.drawEllipse(rect);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(separator, 0.5));
    painter.drawEllipse(rect);
    // An empty checked_ equals no choice, so nothing is marked then.
    if (checked_ == choice) {
      painter.setPen(QPen(Theme::color(ColorRole::primaryText), ringWidth));
      // The pen is centred on its path: an outset of 3 + 1 = 4 makes the ring cover 3 to 5 outside
      // the swatch, just filling the margin.
      const double outset = ringGap + ringWidth / 2.0;
      painter.drawEllipse(rect.adjusted(-outset, -outset, outset, outset));
      // The white check, with a faint shadow so it reads on the pale swatches.
      const QRectF check = QRectF(0, 0, 12, 12).translated(rect.center() - QPointF(6, 6));
      painter.drawPixmap(check.translated(0, 0.5).toRect(),
                         Symbols::icon("checkmark", QColor(0, 0, 0, 90)).pixmap(12, 12));
      painter.drawPixmap(check.toRect(), Symbols::icon("checkmark", Qt::white).pixmap(12, 12));
    }
    // Painted after the selection ring, so the focus still shows on the checked swatch. It covers
    // 3.5 to 5 outside the circle and stays within the margin too.
    if (swatches_[index] && swatches_[index]->hasFocus()) {
      painter.setPen(QPen(Theme::color(ColorRole::accent), 1.5, Qt::DotLine));
      painter.drawEllipse(rect.adjusted(-kAccentPickerOuter + 0.75, -kAccentPickerOuter + 0.75,
                                        kAccentPickerOuter - 0.75, kAccentPickerOuter - 0.75));
    }
  }
}

}  // namespace varno
