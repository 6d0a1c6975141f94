#pragma once

#include <QColor>
#include <QFont>

#include "ViewModels/Servers/ServersTint.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

// The theme's colour for a tint the server screens' models name. The theme has no purple: the
// variant note takes the accent.
inline QColor serversColor(ServersTint tint) {
  switch (tint) {
    case ServersTint::accent:
    case ServersTint::purple:
      return Theme::color(ColorRole::accent);
    case ServersTint::secondary:
      return Theme::color(ColorRole::secondaryText);
    case ServersTint::tertiary:
      return Theme::color(ColorRole::tertiaryText);
    case ServersTint::blue:
      return Theme::color(ColorRole::blue);
    case ServersTint::green:
      return Theme::color(ColorRole::green);
    case ServersTint::orange:
      return Theme::color(ColorRole::orange);
    case ServersTint::red:
      return Theme::color(ColorRole::red);
  }
  return Theme::color(ColorRole::secondaryText);
}

// The monospaced font at the size of another text style (the theme sizes its fonts in pixels).
inline QFont serversMonospaced(TextStyle size) {
  QFont font = Theme::font(TextStyle::monospaced);
  const QFont like = Theme::font(size);
  if (like.pixelSize() > 0) {
    font.setPixelSize(like.pixelSize());
  } else if (like.pointSizeF() > 0) {
    font.setPointSizeF(like.pointSizeF());
  }
  return font;
}

}  // namespace varno
