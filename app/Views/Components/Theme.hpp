#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string_view>

#include "ViewModels/Settings/AccentChoice.hpp"

namespace varno {

enum class ColorRole {
  accent,
  primaryText,
  secondaryText,
  tertiaryText,
  quaternaryText,
  separator,
  material,          // the translucent fill of glass and cards
  windowBackground,
  sidebarBackground,
  controlBackground,
  green,
  orange,
  red,
  yellow,
  blue,
};

enum class TextStyle { title3, headline, body, callout, subheadline, caption, caption2, monospaced };

// The one place that knows colours and fonts: the light and dark palettes, the accent, and the
// fonts by text style. Always the Fusion style. "system" appearance is the standard (light)
// palette, as the toolkit cannot read the desktop's colour scheme.
class Theme {
 public:
  enum class Appearance { system, light, dark };

  // "light" and "dark" exactly; anything else is system.
  static Appearance appearanceFor(std::string_view stored);

  // Applies the style, palette and accent to the running application.
  static void apply(Appearance appearance, AccentChoice accent);
  static Appearance appearance();
  static AccentChoice accentChoice();
  static bool isDark();

  static QColor color(ColorRole role);
  static QFont font(TextStyle style);
  // A colour with the given opacity.
  static QColor withAlpha(QColor color, double opacity);
  // "#rrggbb" or "rgba(…)" for the few style sheets widgets need (rounded frames).
  static QString css(const QColor& color);
};

}  // namespace varno
