/*
 * Builds the labels and switches, and paints the panel and focus outline, that the skills views
 * share, so that they agree in font, colour and corner radius. The two builders hand back widgets
 * owned by the parent they are given. The two painters draw on a painter the caller has already
 * opened and leave their pen and antialiasing set on it.
 */
#include "Views/Skills/SkillsViewKit.hpp"

#include <QPainter>
#include <QPainterPath>

#include "Views/Components/InspectorTextStyles.hpp"
#include "Views/Components/QtText.hpp"

namespace varno {

QLabel* skillsLabel(std::string_view text, TextStyle style, ColorRole role, QWidget* parent,
                    QFont::Weight weight) {
  auto* label = new QLabel(qText(text), parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = Theme::font(style);
  // QFont::Normal stands for "keep the text style's own weight", so passing it cannot lighten a
  // style that is bolder by itself.
  if (weight != QFont::Normal) font.setWeight(weight);
  label->setFont(font);
  setTextColor(label, Theme::color(role));
  return label;
}

ToggleSwitch* activeSwitch(bool checked, std::string_view help, std::function<void(bool)> onToggle,
                           QWidget* parent, ToggleSwitch::Size size) {
  auto* toggle = new ToggleSwitch(size, parent);
  toggle->setObjectName(QStringLiteral("activeSwitch"));
  toggle->setAccessibleName(QStringLiteral("Active"));
  toggle->setChecked(checked);
  toggle->setToolTip(qText(help));
  // setChecked emits toggled but not clicked, so a state set from code does not come back through
  // onToggle.
  QObject::connect(toggle, &QAbstractButton::clicked, toggle,
                   [onToggle = std::move(onToggle)](bool on) {
                     if (onToggle) onToggle(on);
                   });
  return toggle;
}

void paintCardPanel(QPainter& painter, const QRectF& rect, double borderOpacity) {
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // Half a pixel in puts the 1-px pen on whole pixels: for a rect from 0 to 100 the line runs at
  // 0.5 and 99.5 and covers the first and last pixel instead of blurring over two.
  path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  painter.fillPath(path, Theme::color(ColorRole::controlBackground));
  painter.setPen(QPen(Theme::withAlpha(Theme::color(ColorRole::separator), borderOpacity), 1));
  painter.drawPath(path);
}

}  // namespace varno

namespace varno {

void paintCardFocus(QPainter& painter, const QRectF& rect) {
  QPainterPath path;
  // A 2-px pen centred 1 px in covers 0 to 2 px from the edge, so none of the outline is clipped.
  path.addRoundedRect(rect.adjusted(1, 1, -1, -1), 12, 12);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Theme::color(ColorRole::accent), 2));
  // drawPath also fills with the painter's brush; a brush left over from the caller would cover
  // the card.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
}

}  // namespace varno
