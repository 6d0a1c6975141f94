#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string_view>
#include <vector>

#include "ViewModels/Settings/AccentChoice.hpp"

namespace varno {

enum class ColorRole {
  accent,
  accentFill,  // the accent as the fill behind text: darkened until `onAccent` reads on it
  onAccent,    // text and symbols on `accentFill` (white, or near-black on a pale accent)
  primaryText,
  secondaryText,
  tertiaryText,
  quaternaryText,
  separator,
  material,  // the translucent fill of glass and cards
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
  // `color` as text on `background`: itself when it reads at `minimum` contrast, else darkened
  // (on a light background) or lightened (on a dark one) until it does. For the tinted texts
  // (accent, red, green, orange) whose raw colour is too pale or too dark for some surfaces.
  static QColor readable(const QColor& color, const QColor& background, double minimum = 4.5);
  // The opaque surfaces text is drawn on, for contrast checks: window, sidebar, control, the
  // toolkit's window and base, and the glass material over the window.
  static std::vector<QColor> textSurfaces();
  // "#rrggbb" or "rgba(…)" for the few style sheets widgets need (rounded frames).
  static QString css(const QColor& color);
};

}  // namespace varno
