/*
 * Maps each tint the models name to a colour role and asks the theme for its colour at every call.
 */
#pragma once

#include <QColor>

#include "ViewModels/Shell/ShellTint.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

// The theme's colour for a tint the shell's models name.
inline QColor shellColor(ShellTint tint) {
  switch (tint) {
    case ShellTint::accent:
      return Theme::color(ColorRole::accent);
    case ShellTint::secondary:
      return Theme::color(ColorRole::secondaryText);
    case ShellTint::tertiary:
      return Theme::color(ColorRole::tertiaryText);
    case ShellTint::green:
      return Theme::color(ColorRole::green);
    case ShellTint::orange:
      return Theme::color(ColorRole::orange);
    case ShellTint::red:
      return Theme::color(ColorRole::red);
  }
  // A tint that no case names falls back to the secondary text colour, so every path returns a
  // colour.
  return Theme::color(ColorRole::secondaryText);
}

}  // namespace varno
