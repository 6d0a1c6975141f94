/*
 * Maps the tints that the rules models name to colours of the theme, looked up anew at each call.
 */
#pragma once

#include <QColor>

#include "ViewModels/Rules/RulesTint.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

// The theme's colour for a tint the rules screens' models name.
inline QColor rulesColor(RulesTint tint) {
  // Without a default label, compilers that check enum switches can warn when a new tint has no
  // case.
  switch (tint) {
    case RulesTint::accent:
      return Theme::color(ColorRole::accent);
    case RulesTint::secondary:
      return Theme::color(ColorRole::secondaryText);
    case RulesTint::tertiary:
      return Theme::color(ColorRole::tertiaryText);
    case RulesTint::blue:
      return Theme::color(ColorRole::blue);
    case RulesTint::green:
      return Theme::color(ColorRole::green);
    case RulesTint::orange:
      return Theme::color(ColorRole::orange);
    case RulesTint::red:
      return Theme::color(ColorRole::red);
  }
  // Reached only by a value outside the cases above.
  return Theme::color(ColorRole::secondaryText);
}

}  // namespace varno
