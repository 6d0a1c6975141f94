#pragma once

#include <QColor>

#include "ViewModels/Vault/VaultTint.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

// The theme's colour for a tint the vault screens' models name.
inline QColor vaultColor(VaultTint tint) {
  switch (tint) {
    case VaultTint::green:
      return Theme::color(ColorRole::green);
    case VaultTint::orange:
      return Theme::color(ColorRole::orange);
    case VaultTint::red:
      return Theme::color(ColorRole::red);
    case VaultTint::primary:
      return Theme::color(ColorRole::primaryText);
    case VaultTint::secondary:
      break;
  }
  return Theme::color(ColorRole::secondaryText);
}

// A tint as the colour of text (the warnings and errors of the vault screens): darkened or
// lightened until it reads at 4.5:1 on every surface text is drawn on.
inline QColor vaultTextColor(VaultTint tint) {
  QColor color = vaultColor(tint);
  for (const QColor& surface : Theme::textSurfaces()) color = Theme::readable(color, surface);
  return color;
}

}  // namespace varno
