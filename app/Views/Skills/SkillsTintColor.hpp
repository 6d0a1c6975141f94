/*
 * Turns a tint chosen by a view model into a concrete theme colour, looked up anew on each call.
 */
#pragma once

#include <QColor>

#include "ViewModels/Skills/SkillsTint.hpp"
#include "Views/Components/Theme.hpp"

namespace varno {

// The theme's colour for a tint the skills screens' models name.
inline QColor skillsColor(SkillsTint tint) {
  switch (tint) {
    case SkillsTint::accent:
      return Theme::color(ColorRole::accent);
    case SkillsTint::primary:
      return Theme::color(ColorRole::primaryText);
    case SkillsTint::secondary:
      return Theme::color(ColorRole::secondaryText);
    case SkillsTint::tertiary:
      return Theme::color(ColorRole::tertiaryText);
    case SkillsTint::blue:
      return Theme::color(ColorRole::blue);
    case SkillsTint::green:
      return Theme::color(ColorRole::green);
    case SkillsTint::orange:
      return Theme::color(ColorRole::orange);
    case SkillsTint::red:
      return Theme::color(ColorRole::red);
  }
  // The switch has no default, so a compiler can warn when a new tint lacks a case; a value
  // outside the cases gets the secondary text colour.
  return Theme::color(ColorRole::secondaryText);
}

}  // namespace varno
