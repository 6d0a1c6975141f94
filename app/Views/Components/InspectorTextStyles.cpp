/*
 * Builds the inspector's text styles from theme fonts and colours and applies them to labels.
 */
#include "Views/Components/InspectorTextStyles.hpp"

#include <QLabel>

#include "Views/Components/Theme.hpp"

namespace varno {

// Changes a copy of the widget's palette, so its other colours stay. Labels draw with WindowText;
// Text covers widgets that draw with that role.
void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

QFont inspectorSectionHeaderFont() {
  QFont font = Theme::font(TextStyle::caption);
  font.setWeight(QFont::DemiBold);
  font.setCapitalization(QFont::AllUppercase);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  return font;
}

void applyInspectorSectionHeader(QLabel* label) {
  label->setFont(inspectorSectionHeaderFont());
  setTextColor(label, Theme::color(ColorRole::secondaryText));
}

QFont inspectorMonospacedValueFont() {
  QFont font = Theme::font(TextStyle::monospaced);
  // Takes only the size from the caption font; family and weight stay those of the monospaced one.
  font.setPixelSize(Theme::font(TextStyle::caption).pixelSize());
  return font;
}

void applyInspectorMonospacedValue(QLabel* label) {
  label->setFont(inspectorMonospacedValueFont());
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setCursor(Qt::IBeamCursor);
}

}  // namespace varno
