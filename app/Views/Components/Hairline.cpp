/*
 * Builds a frame fixed at one pixel across and fills it through its palette, with the theme's
 * separator colour read once, at creation.
 */
#include "Views/Components/Hairline.hpp"

#include "Views/Components/Theme.hpp"

namespace varno {

QFrame* hairline(QWidget* parent, bool vertical, double opacity) {
  auto* line = new QFrame(parent);
  if (vertical) {
    line->setFixedWidth(1);
  } else {
    line->setFixedHeight(1);
  }
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, Theme::withAlpha(Theme::color(ColorRole::separator), opacity));
  line->setPalette(palette);
  return line;
}

}  // namespace varno
